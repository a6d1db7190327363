// What a refusal of Node's permission model says in a run's failure and log: the permission it
// refused and, for files, the path, which Node's own message leaves out.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, test } from 'node:test';

import { RUNNER, fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

const PERMISSION = process.allowedNodeEnvironmentFlags.has('--permission') ? '--permission' : '--experimental-permission';
// Node's permission model as the application sets it up without the sandbox.
const held = (dir) => [PERMISSION, ...[dir, path.dirname(RUNNER), '/proc/self/fd/'].map((read) => `--allow-fs-read=${read}`)];

after(() => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

const refusals = [
  {
    name: 'a write names its permission and path',
    body: `fs.writeFileSync(new URL('./out.txt', import.meta.url), 'x');`,
    message: (dir) => `Access to this API has been restricted: FileSystemWrite refused for ${path.join(dir, 'out.txt')}`,
  },
  {
    name: 'a worker names its permission alone',
    body: `new Worker('0', { eval: true });`,
    message: () => 'Access to this API has been restricted: WorkerThreads refused',
  },
  {
    name: 'a refusal wrapped as a cause still says it',
    body: `try { fs.writeFileSync(new URL('./out.txt', import.meta.url), 'x'); }
      catch (error) { throw new Error('cannot save', { cause: error }); }`,
    message: (dir) => `cannot save: FileSystemWrite refused for ${path.join(dir, 'out.txt')}`,
  },
  {
    name: "the file fence's own refusal, which names its path, is left as it is",
    body: `fs.readFileSync('/etc/hostname');`,
    message: () => "a path out of the app's folder (/etc/hostname) is not available to custom apps",
  },
];

for (const { name, body, message } of refusals) {
  test(`refusals: ${name}`, async () => {
    const dir = makeApp({
      entry: `import fs from 'node:fs';
        import { Worker } from 'node:worker_threads';
        export async function fetchMetric() { ${body} return { value: 1 }; }`,
    });
    const { result, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, { nodeOptions: held(dir) });
    assert.equal(result?.outcomes?.[0]?.message, message(dir), stderr);
    assert.equal(fs.existsSync(path.join(dir, 'out.txt')), false);
  });
}

test('refusals: an unhandled rejection logs what was refused', async () => {
  const dir = makeApp({
    entry: `import fs from 'node:fs/promises';
      export async function fetchMetric() {
        fs.writeFile(new URL('./late.txt', import.meta.url), 'x');
        await new Promise((resolve) => setTimeout(resolve, 100));
        return { value: 1 };
      }`,
  });
  const { result, stderr } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, { nodeOptions: held(dir) });
  assert.equal(result?.ok, true, stderr);
  assert.deepEqual(result.logs, [
    `unhandled rejection: Access to this API has been restricted: FileSystemWrite refused for ${path.join(dir, 'late.txt')}`,
  ]);
});
