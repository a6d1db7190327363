// The runner script run as the application runs it: a child Node.js process with a request on
// standard input, in a throwaway app folder. Shared by the runner's node:test suites.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

export const RUNNER = fileURLToPath(new URL('../../resources/runner/runner.cjs', import.meta.url));
// Folders a suite made, for its `after` to remove.
export const folders = [];

// `parent`: the folder the app's folder is made in.
export function makeApp({ manifest = {}, entry = '', files = {}, parent = os.tmpdir() } = {}) {
  const dir = fs.mkdtempSync(path.join(parent, 'bl-runner-'));
  folders.push(dir);
  const full = { entry: 'index.mjs', allowedHosts: [], timeoutMs: 5000, metrics: [{ id: 'm' }], ...manifest };
  fs.writeFileSync(path.join(dir, 'manifest.json'), typeof manifest === 'string' ? manifest : JSON.stringify(full));
  if (entry !== null) fs.writeFileSync(path.join(dir, 'index.mjs'), entry);
  for (const [name, content] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), content);
  }
  return dir;
}

// `asReaper` starts the script the way the application's reaper does: named runner-reaper in
// argv[0], the real standard output on descriptor 3, descriptor 1 pointed at standard error. With a
// `resultKey` in the request, the result is what follows it. `before` goes before Node.js on the
// command line (a program that starts it), `nodeOptions` before the script.
export function runRunner(dir, verb, input, args = [verb, '--dir', dir], options = {}) {
  const { asReaper = false, before = [], nodeOptions = [] } = options;
  return new Promise((resolve, reject) => {
    const node = [process.execPath, ...nodeOptions, RUNNER, ...args];
    const command = asReaper
      ? ['/bin/bash', ['-c', 'exec -a runner-reaper "$0" "$@" 3>&1 1>&2', ...node]]
      : [...before, ...node];
    const child = spawn(command[0], command.slice(1).flat(), {
      cwd: dir,
      env: { PATH: '/usr/bin:/bin', HOME: os.tmpdir(), TZ: 'UTC' },
    });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    const guard = setTimeout(() => child.kill('SIGKILL'), 15000);
    child.on('error', reject);
    child.on('close', (status) => {
      clearTimeout(guard);
      const out = Buffer.concat(stdout).toString('utf8');
      const key = input?.resultKey;
      const line = key ? out.split(key)[1]?.split('\n')[0] : out.split('\n').find((piece) => piece !== '');
      resolve({ status, stdout: out, stderr: Buffer.concat(stderr).toString('utf8'), result: line && JSON.parse(line) });
    });
    child.stdin.on('error', () => {});
    child.stdin.end(typeof input === 'string' ? input : JSON.stringify(input));
  });
}

export const fetchInput = (...requests) => ({
  credentials: {},
  requests: requests.map((metric, index) =>
    typeof metric === 'string' ? { id: `w${index}`, metric, params: {}, range: '7d', granularity: 'day' } : metric,
  ),
});
