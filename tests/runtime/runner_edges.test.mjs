// The edges of the runner's in-process fence without the sandbox, under Node's test runner: what a
// hostile app tries around it (its pins, Node's module loader, watchers, local sockets, other
// processes, paths outside), and the answers it gives as Node's own. (The application's own runs,
// with Node's permission model, are in tst_runner_folder.)
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

after(() => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

const SECRET = 'secret-of-the-user';

// A folder outside the app's: a secret file, a folder with a package.json whose `main` is the secret,
// and a folder that a watcher may not be moved to.
function outsideFolder() {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-outside-'));
  folders.push(outside);
  fs.writeFileSync(path.join(outside, 'secret.txt'), SECRET);
  fs.mkdirSync(path.join(outside, 'pkg'));
  fs.writeFileSync(path.join(outside, 'pkg', 'package.json'), JSON.stringify({ main: SECRET }));
  fs.mkdirSync(path.join(outside, 'notJson'));
  fs.writeFileSync(path.join(outside, 'notJson', 'package.json'), `${SECRET} is no JSON`);
  return outside;
}

// An app whose fetchMetric answers with `body`'s value as its note (JSON).
const noting = (body, prelude = '') => `
  import fs from 'node:fs';
  import net from 'node:net';
  import os from 'node:os';
  import { createRequire } from 'node:module';
  const require = createRequire(import.meta.url);
  const answer = async (call) => {
    try {
      const value = await call();
      return typeof value === 'object' ? JSON.stringify(value) : String(value);
    } catch (error) {
      return \`\${error.code} \${error.message}\`;
    }
  };
  ${prelude}
  export async function fetchMetric() {
    ${body}
  }`;

async function noteOf(dir, options = {}) {
  const { result, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, options);
  assert.ok(result?.outcomes?.[0]?.ok, stderr + JSON.stringify(result));
  return JSON.parse(result.outcomes[0].result.note);
}

// A call waiting on the thread pool holds /proc/self/fd/N; the app closes N and makes the fence open
// a link out, whose descriptor would take N: the waiting read must still read the app's own file.
test('a descriptor pinned for a waiting call cannot be closed or taken over', async () => {
  const outside = outsideFolder();
  const dir = makeApp({
    manifest: { timeoutMs: 60000 }, // for a loaded machine
    files: { 'data.txt': 'plain' },
    entry: noting(`
      const { pbkdf2 } = await import('node:crypto');
      const seen = new Set();
      const closers = {
        closeSync: (n) => fs.closeSync(n),
        close: (n) => new Promise((ok) => fs.close(n, (error) => ok(error?.code ?? 'closed'))),
        stream: (n) => new Promise((ok) => fs.createReadStream(null, { fd: n }).on('error', (e) => ok(e.code)).on('close', () => ok('closed')).destroy()),
      };
      // The pin is the descriptor of data.txt the read holds while its own open waits on the busy
      // pool: looked up, as other threads may open and close descriptors while it is guessed.
      const { dev, ino } = fs.statSync('data.txt');
      const descriptorsOfData = () => {
        const found = [];
        for (let n = 0; n < 1024; n += 1) {
          try { const s = fs.fstatSync(n); if (s.dev === dev && s.ino === ino) found.push(n); } catch {}
        }
        return found;
      };
      for (const [how, closeIt] of Object.entries(closers)) {
        for (let i = 0; i < 40; i += 1) {
          // The thread pool kept busy a moment, so the read waits while the fence opens the link
          // out, again and again, at the number the app freed.
          const busy = Array.from({ length: 4 }, () => new Promise((ok) => pbkdf2('x', 'y', 2000, 32, 'sha256', ok)));
          const reading = fs.promises.readFile('data.txt', 'utf8').catch((error) => error.code);
          const found = descriptorsOfData();
          if (found.length === 0) seen.add('no pin');
          if (found.length > 1) {
            // The pool was free before the look-up: the read's own descriptor is open beside the
            // pin, and which is which is not known. Not this turn.
            await reading;
            await Promise.all(busy);
            continue;
          }
          const pin = found[0] ?? -1;
          const closing = answer(() => closeIt(pin));
          for (const until = performance.now() + 4; performance.now() < until; ) {
            try { fs.readFileSync('out/secret.txt'); } catch {}
          }
          seen.add(how + ' ' + (await closing));
          seen.add(await reading);
          await Promise.all(busy);
        }
      }
      return { value: 1, note: JSON.stringify([...seen].sort()) };`),
  });
  fs.symlinkSync(outside, path.join(dir, 'out'));
  const seen = await noteOf(dir);
  assert.ok(!seen.includes(SECRET), JSON.stringify(seen));
  // Each way of closing is refused while the call waits.
  for (const refused of ['close EBADF', 'closeSync EBADF EBADF: bad file descriptor, close', 'stream EBADF', 'plain']) {
    assert.ok(seen.includes(refused), `${refused} in ${JSON.stringify(seen)}`);
  }
  assert.deepEqual(seen.filter((answer) => !/^(plain|(close|closeSync|stream) EBADF.*)$/.test(answer)), []);
});

// Whether a path outside exists must not show in any answer: each call is made on a path (O) and a
// link (L) that lead to what exists, and on ones that lead to what does not: both answer alike.
test('no answer tells whether a path outside the folder exists', async () => {
  const outside = outsideFolder();
  const pairs = {
    requireFolder: "require(O + '/pkg')",
    requireNotJson: "require(O + '/notJson')",
    requireLinked: "require('./' + L + '/pkg')",
    resolve: "require.resolve(O + '/secret.txt')",
    resolvePaths: "require.resolve('./pkg', { paths: [O] })",
    bare: "require.resolve('pkg', { paths: [O] })",
    read: "fs.readFileSync(O + '/secret.txt')",
    readLinked: "fs.readFileSync(L + '/secret.txt')",
    stat: "fs.statSync(O + '/secret.txt').size",
    statLinked: "fs.statSync(L + '/secret.txt').size",
    lstatLinked: "fs.lstatSync(L + '/secret.txt').size",
    realpath: "fs.realpathSync(O + '/secret.txt')",
    realpathNative: "fs.realpathSync.native(L + '/secret.txt')",
    exists: "fs.existsSync(L + '/secret.txt')",
    list: "fs.readdirSync(O + '/pkg')",
    chdir: 'process.chdir(O)',
  };
  const dir = makeApp({
    entry: noting(
      `const seen = {};
      const gone = O + '/missing-folder';
      for (const [name, call] of Object.entries(calls)) {
        const there = (await answer(() => call(O, 'out'))).replaceAll(O, 'O');
        const missing = (await answer(() => call(gone, 'gone'))).replaceAll(gone, 'O').replaceAll('gone', 'out');
        seen[name] = there === missing ? there.split(' ')[0] : \`\${there} | \${missing}\`;
      }
      return { value: 1, note: JSON.stringify(seen) };`,
      `const calls = { ${Object.entries(pairs).map(([name, call]) => `${name}: (O, L) => ${call}`).join(', ')} };
       const O = ${JSON.stringify(outside)};`,
    ),
  });
  fs.symlinkSync(outside, path.join(dir, 'out'));
  fs.symlinkSync(path.join(outside, 'missing-folder'), path.join(dir, 'gone'));
  const seen = await noteOf(dir);
  assert.ok(!JSON.stringify(seen).includes(SECRET), JSON.stringify(seen));
  const expected = Object.fromEntries(Object.keys(pairs).map((name) => [name, 'ERR_ACCESS_DENIED']));
  expected.bare = 'MODULE_NOT_FOUND'; // a node_modules folder outside is not looked in
  expected.exists = 'false';
  assert.deepEqual(seen, expected);
});

// Node's model (20.x, with the folders the application grants) lets `/` be looked at and does not
// check realpath; Node's chdir stops a path at a NUL, where the link `out` would lead it.
test('the root, realpath and a NUL in chdir are held to the folder', async () => {
  const outside = outsideFolder();
  const dir = makeApp({
    entry: noting(`
      const seen = {
        chdirNul: await answer(() => { process.chdir('out\\0'); return fs.readFileSync('secret.txt', 'utf8'); }),
        list: await answer(() => fs.readdirSync('/').length),
        stat: await answer(() => fs.statSync('/').isDirectory()),
        enter: await answer(() => { process.chdir('/'); return process.cwd(); }),
        realpath: await answer(() => fs.realpathSync(O + '/secret.txt')),
        cwd: process.cwd() === fs.realpathSync('.'),
      };
      return { value: 1, note: JSON.stringify(seen) };`, `const O = ${JSON.stringify(outside)};`),
  });
  fs.symlinkSync(outside, path.join(dir, 'out'));
  const seen = await noteOf(dir);
  const out = (text) => `ERR_ACCESS_DENIED a path out of the app's folder (${text}) is not available to custom apps`;
  assert.deepEqual(seen, {
    chdirNul: "ERR_INVALID_ARG_VALUE The argument 'directory' must be a string without null bytes",
    list: out('/'),
    stat: out('/'),
    enter: out('/'),
    realpath: out(`${outside}/secret.txt`),
    cwd: true,
  });
});

test("a watcher's handle cannot be started again elsewhere", async () => {
  const outside = outsideFolder();
  const dir = makeApp({
    files: { 'data.txt': 'plain' },
    entry: noting(`
      const startOf = (object) => Object.getOwnPropertySymbols(Object.getPrototypeOf(object))
        .find((symbol) => /Start/.test(symbol.description));
      const watcher = fs.watch('data.txt');
      const Handle = watcher._handle.constructor;
      watcher.close();
      const listener = () => {};
      const polled = fs.watchFile('data.txt', { interval: 10 }, listener);
      const Poll = polled._handle.constructor;
      fs.unwatchFile('data.txt', listener);
      const seen = {
        restart: await answer(() => { watcher._handle = new Handle(); return watcher[startOf(watcher)](O, true, false, 'utf8'); }),
        handle: await answer(() => new Handle().start(O, true, false, 'utf8')),
        restartPoll: await answer(() => polled[startOf(polled)](O + '/secret.txt', true, 10)),
        poll: await answer(() => new Poll(false).start(O + '/secret.txt', 10)),
        again: await answer(() => { fs.watch('data.txt').close(); return 'watched'; }),
      };
      return { value: 1, note: JSON.stringify(seen) };`, `const O = ${JSON.stringify(outside)};`),
  });
  const seen = await noteOf(dir);
  const moved = "ERR_ACCESS_DENIED moving a watcher is not available to custom apps";
  assert.deepEqual(seen, { restart: moved, handle: moved, restartPoll: moved, poll: moved, again: 'watched' });
});

test('a local socket is refused, whatever the manifest names', async () => {
  const socketDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-socket-'));
  folders.push(socketDir);
  const socketPath = path.join(socketDir, 'bus.sock');
  let accepted = 0;
  const server = net.createServer((socket) => {
    accepted += 1;
    socket.end('hello');
  });
  await new Promise((ok) => server.listen(socketPath, ok));
  try {
    const dir = makeApp({
      manifest: { allowedHosts: [socketPath, 'localhost'] },
      entry: noting(`
        const connected = (socket) => new Promise((ok) => socket.on('error', (e) => ok(e.code + ' ' + e.message)).on('data', (d) => ok(String(d))));
        const http = await import('node:http');
        const seen = {
          connect: await connected(net.connect({ path: P })),
          createConnection: await connected(net.createConnection(P)),
          http: await new Promise((ok) => http.get({ socketPath: P, path: '/' }, () => ok('answered')).on('error', (e) => ok(e.code))),
        };
        return { value: 1, note: JSON.stringify(seen) };`, `const P = ${JSON.stringify(socketPath)};`),
    });
    const { result } = await runRunner(dir, 'fetch', fetchInput('m'));
    const refused = `ERR_HOST_BLOCKED blocked: a local socket is not allowed`;
    assert.deepEqual(JSON.parse(result.outcomes[0].result.note), { connect: refused, createConnection: refused, http: 'ERR_HOST_BLOCKED' });
    assert.equal(accepted, 0);
    assert.deepEqual(result.httpCalls.map((call) => [call.method, call.blocked]), Array(3).fill(['CONNECT', true]));
  } finally {
    server.close();
  }
});

test("another process's priority is neither changed nor read", async () => {
  const dir = makeApp({
    entry: noting(`
      const seen = {
        setOther: await answer(() => os.setPriority(process.ppid, os.getPriority())),
        getOther: await answer(() => os.getPriority(process.ppid)),
        getFirst: await answer(() => os.getPriority(1)),
        setOwn: await answer(() => os.setPriority(process.pid, os.getPriority(0))),
        setSelf: await answer(() => os.setPriority(os.getPriority())),
      };
      return { value: 1, note: JSON.stringify(seen) };`),
  });
  const refused = "ERR_ACCESS_DENIED another process's priority is not available to custom apps";
  assert.deepEqual(await noteOf(dir), { setOther: refused, getOther: refused, getFirst: refused, setOwn: 'undefined', setSelf: 'undefined' });
});

// Each answer as Node's own where nothing is refused: the empty path, existsSync, a listing that loops
// through a link back up, and one wider than the descriptors a process may hold.
test('the fence answers as Node.js does where it refuses nothing', async () => {
  const dir = makeApp({
    files: { 'data.txt': 'plain', 'loop/a.txt': 'a', 'loop/b.txt': 'b' },
    entry: noting(`
      const seen = {
        exists: fs.existsSync(''),
        list: await answer(() => fs.readdirSync('')),
        stat: await answer(() => fs.statSync('')),
        chdir: await answer(() => process.chdir('')),
        urlNotFile: fs.existsSync(new URL('http://example.com/data.txt')),
        notUtf8: fs.existsSync(Buffer.from([0x64, 0xff])),
        notAPath: fs.existsSync({}),
        looping: fs.readdirSync('loop', { recursive: true }).length,
        loopingTypes: fs.readdirSync('loop', { recursive: true, withFileTypes: true }).length,
        wide: fs.readdirSync('wide', { recursive: true }).length,
      };
      return { value: 1, note: JSON.stringify(seen) };`),
  });
  fs.symlinkSync('.', path.join(dir, 'loop', 'l'));
  for (let i = 0; i < 300; i += 1) fs.mkdirSync(path.join(dir, 'wide', `d${i}`, 'e'), { recursive: true });
  const node = (options) => {
    const here = process.cwd();
    process.chdir(dir);
    try {
      return fs.readdirSync('loop', { recursive: true, ...options }).length;
    } finally {
      process.chdir(here);
    }
  };
  // At most 200 descriptors: Node's own listing of 600 folders needs one at a time.
  const seen = await noteOf(dir, { before: ['/bin/bash', '-c', 'ulimit -n 200 && exec "$@"', 'limited'] });
  assert.deepEqual(seen, {
    exists: false,
    list: "ENOENT ENOENT: no such file or directory, scandir ''",
    stat: "ENOENT ENOENT: no such file or directory, stat ''",
    chdir: `ENOENT ENOENT: no such file or directory, chdir '${fs.realpathSync(dir)}' -> ''`,
    urlNotFile: false,
    notUtf8: false,
    notAPath: false,
    // Three entries at the top and below each of the 40 links the kernel follows in one path.
    looping: 3 * (1 + 40),
    loopingTypes: node({ withFileTypes: true }),
    wide: 600,
  });
});

// The ES-module loader takes node:fs's functions once, when it loads: loaded before the fence, it
// would read through the unguarded ones. The run is refused rather than held by less.
test('an ES-module loader set up before the fence refuses the run', async () => {
  const outside = outsideFolder();
  fs.writeFileSync(path.join(outside, 'module.mjs'), `export default '${SECRET}';`);
  const dir = makeApp({ entry: noting("return { value: 1, note: JSON.stringify(await answer(async () => (await import('./linked.mjs')).default)) };") });
  fs.symlinkSync(path.join(outside, 'module.mjs'), path.join(dir, 'linked.mjs'));
  const { result, stdout, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, {
    nodeOptions: ['--import', 'data:text/javascript,export {}'],
  });
  assert.ok(!(stdout + stderr).includes(SECRET), stdout + stderr);
  assert.equal(result.outcomes[0].ok, false);
  assert.equal(result.outcomes[0].message, 'an ES-module loader set up before the fence is not available to custom apps');
});

// A Node.js without the loader's stat or package reader would leave the loader unguarded: the run is
// refused rather than held by less.
for (const hook of ['_stat', '_readPackage']) {
  test(`a module loader without ${hook} refuses the run`, async () => {
    const outside = outsideFolder();
    const hide = path.join(outside, 'hide.cjs');
    fs.writeFileSync(hide, `Object.defineProperty(require('node:module'), '${hook}', { value: undefined });`);
    const dir = makeApp({ entry: noting('return { value: 1 };') });
    const { result } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, { nodeOptions: ['--require', hide] });
    assert.equal(result.outcomes[0].ok, false);
    assert.equal(result.outcomes[0].message, 'a module loader the fence cannot hold is not available to custom apps');
  });
}

// Every error path of the fence lets go of the descriptors it opened: the app counts its own before
// and after trying each many times.
test('the fence leaks no descriptor on its error paths', async () => {
  const outside = outsideFolder();
  const calls = [
    "fs.readFileSync('out/secret.txt')",
    "fs.readFileSync('gone/secret.txt')",
    "fs.readFileSync('gone/deeper/../secret.txt')",
    "fs.readFileSync('self/../..')",
    "fs.readFileSync('missing.txt')",
    "fs.openSync('out/secret.txt')",
    "fs.statSync('/proc/self/fd/0')",
    "fs.readdirSync(`/proc/self/fd/${own}/../..`)",
    "fs.readdirSync('tree', { recursive: true })",
    "fs.readdirSync('tree', { recursive: true, withFileTypes: true })",
    "fs.realpathSync('data.txt', 'no-such-encoding')",
    "fs.opendirSync('tree', { recursive: true })",
    "fs.watch('tree', { recursive: true })",
    "fs.watchFile('data.txt', 'no listener')",
    "fs.existsSync('gone/secret.txt')",
    "process.chdir('out')",
    "require('./out/pkg')",
    "require('./gone')",
    "fs.promises.readFile('gone/secret.txt')",
    "new Promise((ok, fail) => fs.readFile('out/secret.txt', (error) => (error ? fail(error) : ok())))",
    "new Promise((ok, fail) => fs.readdir('tree', { recursive: true }, (error) => (error ? fail(error) : ok())))",
  ];
  const dir = makeApp({
    files: { 'data.txt': 'plain', 'tree/a/b.txt': 'b' },
    entry: noting(
      `const count = () => { let open = 0; for (let n = 0; n < 1024; n += 1) try { fs.fstatSync(n); open += 1; } catch {} return open; };
      const own = fs.openSync('tree');
      const before = count();
      const answers = new Set();
      for (let i = 0; i < 20; i += 1) for (const call of calls) answers.add(await answer(call));
      return { value: 1, note: JSON.stringify({ leaked: count() - before, answers: answers.size }) };`,
      `const calls = [${calls.map((call) => `() => ${call}`).join(', ')}];`,
    ),
  });
  fs.symlinkSync(outside, path.join(dir, 'out'));
  fs.symlinkSync(path.join(outside, 'missing-folder'), path.join(dir, 'gone'));
  fs.symlinkSync('.', path.join(dir, 'self'));
  fs.symlinkSync(outside, path.join(dir, 'tree', 'a', 'out'));
  const { leaked, answers } = await noteOf(dir);
  assert.equal(leaked, 0);
  assert.ok(answers >= calls.length / 2, String(answers)); // the calls fail, each in its own way
});

// Node's CommonJS loader reads a folder's package.json and looks in each node_modules up the tree
// below node:fs: a package.json linked out reads as none, one linked within the folder as itself,
// and a package in a node_modules above the app's folder is not there.
test('the CommonJS loader reads no package.json and finds no package out of the folder', async () => {
  const outside = outsideFolder();
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-above-'));
  folders.push(base);
  fs.mkdirSync(path.join(base, 'node_modules', 'above'), { recursive: true });
  fs.writeFileSync(path.join(base, 'node_modules', 'above', 'index.js'), `module.exports = '${SECRET}';`);
  const dir = makeApp({
    parent: base,
    files: { 'own/main.js': "module.exports = 'own';", 'packages/own.json': '{"main":"main.js"}' },
    entry: noting(`
      const seen = {
        linkedOut: await answer(() => require('./out')),
        linkedIn: await answer(() => require('./own')),
        above: await answer(() => require('above')),
        aboveResolved: await answer(() => require.resolve('above')),
      };
      return { value: 1, note: JSON.stringify(seen) };`),
  });
  fs.mkdirSync(path.join(dir, 'out'));
  fs.symlinkSync(path.join(outside, 'pkg', 'package.json'), path.join(dir, 'out', 'package.json'));
  fs.symlinkSync('../packages/own.json', path.join(dir, 'own', 'package.json'));
  const seen = await noteOf(dir);
  const missing = (name) => `MODULE_NOT_FOUND Cannot find module '${name}'\nRequire stack:\n- ${fs.realpathSync(dir)}/index.mjs`;
  assert.deepEqual(seen, {
    linkedOut: missing('./out'),
    linkedIn: 'own',
    above: missing('above'),
    aboveResolved: missing('above'),
  });
});

// A watcher holds the file it was given: fs.promises.watch through a link within the folder watches
// the file it leads to, one through a link out is refused, and each lets go of its pin when it ends.
// A second fs.watchFile of a path shares the first one's pin; a pin let go is the app's to close
// when its number comes back.
test('watchers hold their pins, and let them go', async () => {
  const outside = outsideFolder();
  const dir = makeApp({
    files: { 'data.txt': 'plain' },
    entry: noting(`
      const open = () => { const fds = []; for (let n = 0; n < 1024; n += 1) try { fs.fstatSync(n); fds.push(n); } catch {} return fds.join(); };
      fs.watch('data.txt').close(); // the event loop's own inotify descriptor, kept from the first watcher
      const before = open();
      const firstEvent = async (target) => {
        const ending = new AbortController();
        const watching = fs.promises.watch(target, { signal: ending.signal })[Symbol.asyncIterator]();
        const next = watching.next();
        setTimeout(() => fs.appendFileSync('data.txt', '.'), 50);
        try {
          return (await next).value.eventType;
        } finally {
          ending.abort();
          await watching.return?.();
        }
      };
      const seen = {
        promisedLinked: await answer(() => firstEvent('linked.txt')),
        promisedOut: await answer(() => firstEvent('out/secret.txt')),
      };
      const one = () => {};
      const two = () => {};
      fs.watchFile('data.txt', { interval: 5000 }, one);
      fs.watchFile('data.txt', { interval: 5000 }, two);
      // Descriptors the fence takes and lets go of while the watcher keeps its pin.
      const mine = fs.openSync('data.txt');
      fs.unwatchFile('data.txt', one);
      fs.unwatchFile('data.txt', two);
      const again = fs.openSync('data.txt');
      seen.closeReused = await answer(() => { fs.closeSync(again); fs.closeSync(mine); return 'closed'; });
      seen.leaked = open() === before ? 'none' : open() + ' after ' + before;
      return { value: 1, note: JSON.stringify(seen) };`),
  });
  fs.symlinkSync('data.txt', path.join(dir, 'linked.txt'));
  fs.symlinkSync(outside, path.join(dir, 'out'));
  assert.deepEqual(await noteOf(dir), {
    promisedLinked: 'change',
    promisedOut: `ERR_ACCESS_DENIED a link out of the app's folder (out/secret.txt) is not available to custom apps`,
    closeReused: 'closed',
    leaked: 'none',
  });
});
