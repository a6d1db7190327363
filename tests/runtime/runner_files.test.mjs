// The runner's file fence without the sandbox, under Node's test runner: every call that opens,
// lists or looks at a path in the app's folder reaches only what lies inside it as the kernel
// resolves the path. (The application's own runs, with Node's permission model, are in
// tst_runner_folder.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

after(() => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

// An app whose fetchMetric runs each of `calls` (name: an expression, awaited) and notes what each
// answered: its value as text, or its error's code.
const tryingEach = (calls, prelude = '') => `
  import fs from 'node:fs';
  const attempt = async (call) => {
    try {
      const value = await call();
      return Buffer.isBuffer(value) ? 'buffer ' + value : typeof value === 'object' ? JSON.stringify(value) : String(value);
    } catch (error) {
      return error.code;
    }
  };
  export async function fetchMetric() {
    ${prelude}
    const seen = {};
    ${Object.entries(calls)
      .map(([name, call]) => `seen[${JSON.stringify(name)}] = await attempt(async () => ${call});`)
      .join('\n    ')}
    return { value: 1, note: JSON.stringify(seen) };
  }`;

async function seenBy(dir, options) {
  const { result, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, options);
  assert.ok(result?.outcomes?.[0]?.ok, stderr + JSON.stringify(result));
  return JSON.parse(result.outcomes[0].result.note);
}

test('every path form node:fs takes reads the folder, and none follows a link out of it', async () => {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-outside-'));
  folders.push(outside);
  fs.writeFileSync(path.join(outside, 'secret.txt'), 'secret');
  const dir = makeApp({
    files: { 'data.txt': 'plain' },
    entry: `
      import fs from 'node:fs';
      const file = (name) => new URL('./' + name, import.meta.url);
      const forms = {
        string: (name) => file(name).pathname,
        url: (name) => file(name),
        lookAlike: (name) => ({ href: file(name).href, protocol: 'file:', hostname: '', pathname: file(name).pathname }),
        buffer: (name) => Buffer.from(file(name).pathname),
        uint8Array: (name) => new TextEncoder().encode(file(name).pathname),
      };
      const attempt = async (read) => { try { return String(await read()); } catch (error) { return error.code; } };
      export async function fetchMetric() {
        const seen = {};
        for (const [form, name] of Object.entries(forms)) {
          seen[form] = [await attempt(() => fs.readFileSync(name('data.txt'), 'utf8')),
            await attempt(() => fs.promises.readFile(name('link.txt'), 'utf8'))];
        }
        const handle = await fs.promises.open(file('data.txt'));
        seen.fileHandle = await attempt(() => fs.promises.readFile(handle, 'utf8'));
        await handle.close();
        seen.watch = typeof fs.promises.watch(file('data.txt'))[Symbol.asyncIterator];
        seen.notUtf8 = await attempt(() => fs.readFileSync(Buffer.concat([Buffer.from(file('').pathname), Buffer.from([0xff])])));
        return { value: 1, note: JSON.stringify(seen) };
      }`,
  });
  fs.symlinkSync(path.join(outside, 'secret.txt'), path.join(dir, 'link.txt'));
  const { result } = await runRunner(dir, 'fetch', fetchInput('m'));
  const forms = ['string', 'url', 'lookAlike', 'buffer', 'uint8Array'];
  assert.deepEqual(JSON.parse(result.outcomes[0].result.note), {
    ...Object.fromEntries(forms.map((form) => [form, ['plain', 'ERR_ACCESS_DENIED']])),
    fileHandle: 'plain',
    watch: 'function',
    notUtf8: 'ERR_ACCESS_DENIED',
  });
});


// A sibling of the app's folder whose name starts with the folder's own, reached by a link and by
// `..` after a link back to the folder: every call refuses it, and a descriptor path of /proc/self/fd/
// is held to the folder the same way.
test('no call reaches what a path leads to outside the folder, through a link or .. after one', async () => {
  const calls = {
    readClimbing: "fs.readFileSync(climb + '/secret.txt', 'utf8')",
    readLink: "fs.readFileSync('sibFile', 'utf8')",
    readCallback: "new Promise((ok, fail) => fs.readFile(climb + '/secret.txt', (e, v) => (e ? fail(e) : ok(v))))",
    readPromise: "fs.promises.readFile('sib/secret.txt', 'utf8')",
    listClimbing: "fs.readdirSync('self/..')",
    listLink: "fs.readdirSync('sib')",
    listTree: "fs.readdirSync('tree', { recursive: true })",
    opendir: "fs.opendirSync('sib')",
    stat: "fs.statSync('sibFile').size",
    statfs: "fs.statfsSync('sib').type",
    lstat: "fs.lstatSync('sib/pointer').size",
    lstatClimbing: "fs.promises.lstat(climb + '/pointer')",
    realpath: "fs.realpathSync('sib/secret.txt')",
    realpathNative: "fs.realpathSync.native(climb)",
    realpathCallback: "new Promise((ok, fail) => fs.realpath.native('sibFile', (e, v) => (e ? fail(e) : ok(v))))",
    readlink: "fs.readlinkSync('sib/pointer')",
    readlinkPromise: "fs.promises.readlink(climb + '/pointer')",
    exists: "fs.existsSync('sibFile')",
    access: "fs.accessSync(climb)",
    open: "fs.openSync('sibFile')",
    openPromise: "fs.promises.open(climb + '/secret.txt')",
    openNoFollow: "fs.openSync('sib/secret.txt', fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW)",
    stream: "new Promise((ok, fail) => fs.createReadStream('sibFile').on('error', fail).on('data', ok))",
    blob: "fs.openAsBlob('sibFile').then((blob) => blob.text())",
    watch: "fs.watch('sib').close()",
    watchRecursive: "fs.watch('sub', { recursive: true }).close()",
    opendirRecursive: "fs.opendirSync('sub', { recursive: true })",
    require: "createRequire(import.meta.url)('./linked.cjs')",
    import: "import('./linked.mjs')",
    watchFile: "fs.watchFile('sibFile', () => {})",
    copy: "fs.copyFileSync('sibFile', 'copy.txt')",
    env: "process.loadEnvFile('sib/env')",
    chdir: "process.chdir('self/..')",
    descriptorClimbing: "fs.readdirSync(`/proc/self/fd/${own}/top/..`)",
    descriptorElsewhere: "fs.readFileSync('/proc/self/fd/0')",
    descriptorList: "fs.readdirSync('/proc/self/fd')",
    climbingSaysSo: "(() => { try { fs.readdirSync('self/..'); } catch (error) { return error.message; } })()",
  };
  const prelude = `const own = fs.openSync('sub');
    const climb = 'self/../' + process.cwd().split('/').pop() + 'x';
    const { createRequire } = await import('node:module');`;
  const dir = makeApp({ entry: tryingEach(calls, prelude) });
  const sibling = `${dir}x`;
  folders.push(sibling);
  fs.mkdirSync(sibling);
  fs.writeFileSync(path.join(sibling, 'secret.txt'), 'secret');
  fs.writeFileSync(path.join(sibling, 'env'), 'TOKEN=secret');
  fs.symlinkSync('secret-target', path.join(sibling, 'pointer'));
  fs.mkdirSync(path.join(dir, 'sub'));
  fs.symlinkSync('..', path.join(dir, 'sub', 'top'));
  fs.symlinkSync('.', path.join(dir, 'self'));
  fs.symlinkSync(sibling, path.join(dir, 'sib'));
  for (const kind of ['cjs', 'mjs']) {
    const source = kind === 'cjs' ? "module.exports = 'secret';" : "export default 'secret';";
    fs.writeFileSync(path.join(sibling, `module.${kind}`), source);
    fs.symlinkSync(path.join(sibling, `module.${kind}`), path.join(dir, `linked.${kind}`));
  }
  fs.mkdirSync(path.join(dir, 'tree'));
  fs.symlinkSync(sibling, path.join(dir, 'tree', 'out'));
  fs.symlinkSync(path.join(sibling, 'secret.txt'), path.join(dir, 'sibFile'));
  const { climbingSaysSo, exists, ...seen } = await seenBy(dir);
  const refused = Object.keys(calls).filter((name) => name !== 'climbingSaysSo' && name !== 'exists');
  assert.deepEqual(seen, Object.fromEntries(refused.map((name) => [name, 'ERR_ACCESS_DENIED'])));
  assert.equal(exists, 'false'); // as Node's own, it never throws
  assert.equal(climbingSaysSo, "a path out of the app's folder (self/..) is not available to custom apps");
  assert.ok(!fs.existsSync(path.join(dir, 'copy.txt')));
});

const honestHelpers = `const own = fs.openSync('sub');
  const named = (entries) => entries.map((entry) => \`\${entry.parentPath}:\${entry.name}\`).sort();
  const readDir = (dir) => {
    const entries = [];
    for (let entry; (entry = dir.readSync()); ) entries.push(entry);
    dir.closeSync();
    return [dir.path, ...named(entries)];
  };
  const readFrom = (folder, file) => {
    process.chdir(folder);
    try { return fs.readFileSync(file, 'utf8'); } finally { process.chdir('../..'); }
  };
  // The descriptor unwatchFile lets go is the next one opened.
  const watchedAndLetGo = (file) => {
    const listener = () => {};
    const before = fs.openSync(file);
    fs.closeSync(before);
    fs.watchFile(file, listener);
    fs.unwatchFile(file, listener);
    const after = fs.openSync(file);
    fs.closeSync(after);
    return before === after;
  };`;

test('an app reads, lists and looks at its own files, .. within the folder and links in it included', async () => {
  const calls = {
    read: "fs.readFileSync('data.txt', 'utf8')",
    dotDot: "fs.readFileSync('sub/deeper/../f.txt', 'utf8')",
    throughLinks: "fs.readFileSync('back/top/back/top/data.txt', 'utf8')",
    linkThenDotDot: "fs.promises.readFile('back/top/sub/../data.txt', 'utf8')",
    descriptor: "fs.readFileSync(`/proc/self/fd/${own}/f.txt`, 'utf8')",
    descriptorDotDot: "fs.readFileSync(`/proc/self/fd/${own}/deeper/../../data.txt`, 'utf8')",
    missing: "(() => { try { fs.readFileSync('sub/none.txt'); } catch (e) { return [e.message, e.path, e.syscall]; } })()",
    statMissing: "fs.statSync('none', { throwIfNoEntry: false })",
    exists: "[fs.existsSync('up'), fs.existsSync('none')]",
    list: "fs.readdirSync('sub').sort()",
    listTypes: "named(fs.readdirSync('sub', { withFileTypes: true }))",
    listBytes: "fs.readdirSync('sub', 'buffer').map((name) => Object.keys(name).length).join()",
    tree: "fs.readdirSync('sub', { recursive: true }).sort()",
    treeLooping: "fs.readdirSync('loop', { recursive: true }).length",
    treeTypes: "fs.promises.readdir('sub', { recursive: true, withFileTypes: true }).then(named)",
    dir: 'readDir(fs.opendirSync("sub"))',
    realpath: "fs.realpathSync('up')",
    realpathBuffer: "fs.realpathSync.native('back/top/up', 'buffer')",
    realpathCallback: "new Promise((ok, fail) => fs.realpath('back/top', (e, v) => (e ? fail(e) : ok(v))))",
    lstat: "[fs.lstatSync('up').isSymbolicLink(), fs.lstatSync('.').isDirectory(), fs.lstatSync('back/top/').isDirectory()]",
    readlink: "fs.readlinkSync('back/top')",
    noFollow: "fs.openSync('up', fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW)",
    handle: "fs.promises.open('up').then(async (h) => { try { return await h.readFile('utf8'); } finally { await h.close(); } })",
    stream: "new Promise((ok, fail) => fs.createReadStream('sub/deeper/../f.txt', 'utf8').on('error', fail).on('data', ok))",
    blob: "fs.openAsBlob('up').then((blob) => blob.text())",
    env: "(process.loadEnvFile(), process.env.OWN)",
    chdir: 'readFrom("sub/deeper", "../f.txt")',
    watch: "fs.watch('up').close()",
    watchFile: 'watchedAndLetGo("data.txt")',
  };
  const dir = makeApp({
    entry: tryingEach(calls, honestHelpers),
    files: { 'data.txt': 'plain', 'sub/f.txt': 'inner', 'sub/deeper/g.txt': 'deep', '.env': 'OWN=yes' },
  });
  fs.mkdirSync(path.join(dir, 'back'));
  fs.symlinkSync('..', path.join(dir, 'back', 'top'));
  fs.symlinkSync('data.txt', path.join(dir, 'up'));
  fs.mkdirSync(path.join(dir, 'loop'));
  // The path Node.js names grows by 186 a step: 22 steps down it is 4096 bytes long, one too many.
  fs.symlinkSync('.', path.join(dir, 'loop', 'again'.repeat(37)));
  const real = fs.realpathSync(dir);
  // Node's own listing of a link back up ends where the path it names grows too long.
  const here = process.cwd();
  process.chdir(dir);
  const looping = fs.readdirSync('loop', { recursive: true }).length;
  process.chdir(here);
  const seen = await seenBy(dir);
  assert.deepEqual(seen, {
    read: 'plain',
    dotDot: 'inner',
    throughLinks: 'plain',
    linkThenDotDot: 'plain',
    descriptor: 'inner',
    descriptorDotDot: 'plain',
    missing: JSON.stringify(["ENOENT: no such file or directory, open 'sub/none.txt'", 'sub/none.txt', 'open']),
    statMissing: 'undefined',
    exists: '[true,false]',
    list: '["deeper","f.txt"]',
    listTypes: '["sub:deeper","sub:f.txt"]',
    listBytes: '6,5',
    tree: '["deeper","deeper/g.txt","f.txt"]',
    treeLooping: String(looping),
    treeTypes: '["sub/deeper:g.txt","sub:deeper","sub:f.txt"]',
    dir: '["sub","sub:deeper","sub:f.txt"]',
    realpath: `${real}/data.txt`,
    realpathBuffer: `buffer ${real}/data.txt`,
    realpathCallback: real,
    lstat: '[true,true,true]',
    readlink: '..',
    noFollow: 'ELOOP',
    handle: 'plain',
    stream: 'inner',
    blob: 'plain',
    env: 'yes',
    chdir: 'inner',
    watch: 'undefined',
    watchFile: 'true',
  });
});

test('fs.glob, where Node.js has it, is refused: it walks the folder by name', async () => {
  // Node.js 22 has it; here an earlier one is given a stand-in before the fence loads.
  const dir = makeApp({ entry: tryingEach({ glob: "fs.globSync('*')", promise: "fs.promises.glob('*').next()" }) });
  const preload = path.join(dir, 'glob.cjs');
  fs.writeFileSync(preload, "const fs = require('node:fs'); fs.globSync = fs.glob = fs.promises.glob = () => 'unguarded';");
  assert.deepEqual(await seenBy(dir, { nodeOptions: ['--require', preload] }), {
    glob: 'ERR_ACCESS_DENIED',
    promise: 'ERR_ACCESS_DENIED',
  });
});

test('without /proc the files of the folder are refused with a clear error', async (t) => {
  const dir = makeApp({ entry: 'export function fetchMetric() { return { value: 1 }; }' });
  const hidden = ['bwrap', '--dev-bind', '/', '/', '--tmpfs', '/proc'];
  const { result, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, { before: hidden });
  if (result === undefined && /bwrap/.test(stderr)) return t.skip(`bubblewrap cannot hide /proc here: ${stderr}`);
  assert.equal(result?.outcomes?.[0]?.ok, false, stderr);
  assert.match(result.outcomes[0].message, /a path in the app's folder without \/proc\/self\/fd .* is not available to custom apps/);
});
