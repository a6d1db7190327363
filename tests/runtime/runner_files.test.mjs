// The runner's file fence without the sandbox, under Node's test runner.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, test } from 'node:test';

import { fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

after(() => {
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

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
