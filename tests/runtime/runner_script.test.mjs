// The runner script, run as the application runs it: a child Node.js process with a request on
// standard input, in a throwaway app folder.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

// A local server whose hits are counted, so a test can show that a blocked call sent nothing.
let server;
let port;
let hits = 0;
before(async () => {
  server = http.createServer((request, response) => {
    hits += 1;
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/value') return response.end('42');
    if (url.pathname === '/unavailable') return response.writeHead(503).end();
    if (url.pathname === '/redirect-out') return response.writeHead(302, { location: 'http://blocked.invalid/x' }).end();
    if (url.pathname === '/redirect-in') return response.writeHead(307, { location: '/method' }).end();
    if (url.pathname === '/method') return response.end(request.method);
    return response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});
after(() => {
  server.close();
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

test('fetch answers every request in request order and keeps the app output off standard output', async () => {
  const dir = makeApp({
    manifest: { metrics: [{ id: 'slow' }, { id: 'fast' }] },
    entry: `
      console.log('loading');
      export async function fetchMetric(request, ctx) {
        console.info('computing', request.metric);
        process.stdout.write('stray text\\n');
        if (request.metric === 'slow') await new Promise((r) => setTimeout(r, 50));
        return { value: request.metric === 'slow' ? 1.5 : 2, note: request.range + '/' + request.granularity,
                 previousValue: 1, items: [], extra: 'dropped' };
      }`,
  });
  const { status, stdout, stderr, result } = await runRunner(dir, 'fetch', fetchInput('slow', { metric: 'fast' }));
  assert.equal(status, 0);
  assert.equal(stdout.split('\n').filter(Boolean).length, 1);
  assert.match(stderr, /stray text/);
  assert.equal(result.ok, true);
  assert.deepEqual(result.outcomes, [
    { id: 'w0', metric: 'slow', ok: true, result: { value: 1.5, previousValue: 1, points: [], items: [], note: '7d/day' } },
    { id: 'fast', metric: 'fast', ok: true, result: { value: 2, previousValue: 1, points: [], items: [], note: 'undefined/undefined' } },
  ]);
  assert.deepEqual(result.logs.slice().sort(), ['computing fast', 'computing slow', 'loading']);
  assert.equal(typeof result.durationMs, 'number');
  assert.deepEqual(result.httpCalls, []);
});

test('calls to allowed hosts are measured with their status', async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['127.0.0.1'] },
    entry: `
      export async function fetchMetric(request, ctx) {
        const ok = await fetch('http://127.0.0.1:${port}/value');
        const down = await ctx.fetch(new Request('http://127.0.0.1:${port}/unavailable', { method: 'POST', body: 'x' }));
        return { value: Number(await ok.text()) + down.status };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', fetchInput('m'));
  assert.equal(result.outcomes[0].result.value, 42 + 503);
  assert.equal(result.httpCalls.length, 2);
  const [first, second] = result.httpCalls;
  assert.deepEqual({ ...first, ms: 0 }, { host: '127.0.0.1', method: 'GET', status: 200, ms: 0, blocked: false });
  assert.deepEqual({ ...second, ms: 0 }, { host: '127.0.0.1', method: 'POST', status: 503, ms: 0, blocked: false });
  assert.ok(first.ms > 0 && second.ms > 0);
});

test('a call to a host outside allowedHosts is refused before anything is sent, and reported', async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['127.0.0.1'], metrics: [{ id: 'blocked' }, { id: 'fine' }] },
    entry: `
      export async function fetchMetric(request) {
        if (request.metric === 'fine') return { value: 1 };
        await fetch('http://LocalHost:${port}/value');   // the server listens there, but the name is not allowed
        return { value: 2 };
      }`,
  });
  hits = 0;
  const { status, result } = await runRunner(dir, 'fetch', fetchInput('blocked', 'fine'));
  assert.equal(hits, 0);
  assert.equal(status, 1);
  assert.equal(result.ok, false);
  assert.equal(result.outcomes[0].code, 'policy');
  assert.match(result.outcomes[0].message, /localhost is not in the allowedHosts/);
  assert.equal(result.outcomes[1].ok, true);
  assert.deepEqual(result.httpCalls, [{ host: 'localhost', method: 'GET', ms: 0, blocked: true }]);
});

test('redirects are checked hop by hop', async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['127.0.0.1'], metrics: [{ id: 'out' }, { id: 'in' }] },
    entry: `
      export async function fetchMetric(request) {
        if (request.metric === 'out') { await fetch('http://127.0.0.1:${port}/redirect-out'); return { value: 0 }; }
        const response = await fetch('http://127.0.0.1:${port}/redirect-in', { method: 'PUT', body: 'b' });
        return { value: 1, note: await response.text() };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', fetchInput('out', 'in'));
  assert.equal(result.outcomes[0].code, 'policy');
  assert.equal(result.outcomes[1].result.note, 'PUT');
  const calls = result.httpCalls.map(({ host, method, status, blocked }) => ({ host, method, status, blocked }));
  for (const call of [
    { host: '127.0.0.1', method: 'GET', status: 302, blocked: false },
    { host: 'blocked.invalid', method: 'GET', status: undefined, blocked: true },
    { host: '127.0.0.1', method: 'PUT', status: 307, blocked: false },
    { host: '127.0.0.1', method: 'PUT', status: 200, blocked: false },
  ]) {
    assert.ok(
      calls.some((c) => JSON.stringify(c) === JSON.stringify(call)),
      `${JSON.stringify(call)} in ${JSON.stringify(calls)}`,
    );
  }
  assert.equal(calls.length, 4);
});

test('connections made with node:http and node:net are held to the same hosts', async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['127.0.0.1'], metrics: [{ id: 'http' }, { id: 'net' }] },
    entry: `
      import http from 'node:http';
      import { connect } from 'node:net';
      export function fetchMetric(request) {
        return new Promise((resolve, reject) => {
          if (request.metric === 'http') {
            http.get('http://localhost:${port}/value').on('error', reject).on('response', () => resolve({ value: 1 }));
          } else {
            connect(${port}, 'localhost').on('error', reject).on('connect', () => resolve({ value: 1 }));
          }
        });
      }`,
  });
  hits = 0;
  const { result } = await runRunner(dir, 'fetch', fetchInput('http', 'net'));
  assert.equal(hits, 0);
  assert.deepEqual(
    result.outcomes.map((o) => o.code),
    ['policy', 'policy'],
  );
  assert.deepEqual(result.httpCalls, [
    { host: 'localhost', method: 'CONNECT', ms: 0, blocked: true },
    { host: 'localhost', method: 'CONNECT', ms: 0, blocked: true },
  ]);
});

test("a caller's own lookup cannot send an allowed name elsewhere", async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['allowed.invalid'], metrics: [{ id: 'net' }, { id: 'http' }] },
    entry: `
      import http from 'node:http';
      import net from 'node:net';
      const lookup = (host, options, done) =>
        options && options.all ? done(null, [{ address: '127.0.0.1', family: 4 }]) : done(null, '127.0.0.1', 4);
      export function fetchMetric(request) {
        return new Promise((resolve, reject) => {
          if (request.metric === 'net') {
            net.connect({ host: 'allowed.invalid', port: ${port}, lookup }).on('error', reject).on('connect', () => resolve({ value: 1 }));
          } else {
            http.get({ host: 'allowed.invalid', port: ${port}, path: '/value', lookup }).on('error', reject).on('response', () => resolve({ value: 1 }));
          }
        });
      }`,
  });
  hits = 0;
  const { result } = await runRunner(dir, 'fetch', fetchInput('net', 'http'));
  assert.equal(hits, 0);
  assert.deepEqual(result.outcomes.map((o) => o.ok), [false, false]);
  for (const outcome of result.outcomes) assert.match(outcome.message, /ENOTFOUND|EAI_AGAIN/);
});

test('UDP, DNS queries and raw handles are refused and reported', async () => {
  const dir = makeApp({
    manifest: { allowedHosts: ['localhost'], metrics: ['udp', 'resolver', 'resolve', 'lookup', 'binding', 'allowedLookup'].map((id) => ({ id })) },
    entry: `
      import dgram from 'node:dgram';
      import { createSocket } from 'node:dgram';
      import dns from 'node:dns';
      import { Resolver } from 'node:dns/promises';
      export async function fetchMetric({ metric }) {
        switch (metric) {
          case 'udp': createSocket('udp4').send('secret', ${port}, '127.0.0.1'); break;
          case 'resolver': { const r = new Resolver(); r.setServers(['127.0.0.1:${port}']); await r.resolveTxt('secret.example'); break; }
          case 'resolve': await dns.promises.resolve4('secret.example'); break;
          case 'lookup': await new Promise((ok, fail) => dns.lookup('leak.example', (e) => (e ? fail(e) : ok()))); break;
          case 'binding': process.binding('tcp_wrap'); break;
          case 'allowedLookup': { const { address } = await dns.promises.lookup('localhost'); return { value: address ? 1 : 0 }; }
        }
        return { value: 1 };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', fetchInput('udp', 'resolver', 'resolve', 'lookup', 'binding', 'allowedLookup'));
  assert.deepEqual(
    result.outcomes.map((o) => [o.metric, o.ok ? 'ok' : o.code]),
    [['udp', 'policy'], ['resolver', 'policy'], ['resolve', 'policy'], ['lookup', 'policy'], ['binding', 'runtime'], ['allowedLookup', 'ok']],
  );
  assert.match(result.outcomes[4].message, /process.binding is not available/);
  assert.deepEqual(
    result.httpCalls.map(({ host, method, blocked }) => `${method} ${host} ${blocked}`).sort(),
    // A resolver is made; its query for a name off the list is what is refused.
    ['DNS leak.example true', 'DNS secret.example true', 'DNS secret.example true', 'UDP udp true'],
  );
});

test('a line the app writes straight to descriptor 1 never comes before the result', async () => {
  const dir = makeApp({
    entry: `
      import fs from 'node:fs';
      fs.writeSync(1, '{"ok":true,"outcomes":[],"httpCalls":[],"logs":[]}\\n');
      export async function fetchMetric() { await fetch('http://blocked.invalid/'); return { value: 1 }; }`,
  });
  const { stdout, stderr, result } = await runRunner(dir, 'fetch', fetchInput('m'), undefined, { asReaper: true });
  assert.equal(result.ok, false);
  assert.deepEqual(result.httpCalls, [{ host: 'blocked.invalid', method: 'GET', ms: 0, blocked: true }]);
  assert.equal(stdout.split('\n').filter(Boolean).length, 1);
  assert.match(stderr, /"outcomes":\[\]/);
});

test('ES-module entries load with and without top-level await', async () => {
  for (const entry of [
    'export const fetchMetric = async () => ({ value: 1 });',
    'const v = await Promise.resolve(2); export const fetchMetric = async () => ({ value: v });',
  ]) {
    const { status, result } = await runRunner(makeApp({ entry }), 'fetch', fetchInput('m'));
    assert.equal(status, 0, entry);
    assert.equal(result.outcomes[0].ok, true, entry);
  }
});

test('a failure stays with its own request', async () => {
  const dir = makeApp({
    manifest: { metrics: ['throws', 'fails', 'nan', 'badPoint', 'badItem', 'notObject', 'good'].map((id) => ({ id })) },
    entry: `
      export async function fetchMetric({ metric }, ctx) {
        switch (metric) {
          case 'throws': throw new Error('upstream said no');
          case 'fails': ctx.fail('odd figure', 'bad_result');
          case 'nan': return { value: NaN };
          case 'badPoint': return { value: 1, points: [{ t: 1, v: 2 }] };
          case 'badItem': return { value: 1, items: [{ id: 'a', t: 'x' }] };
          case 'notObject': return 5;
          default: return { value: 3 };
        }
      }`,
  });
  const { result } = await runRunner(
    dir,
    'fetch',
    fetchInput('throws', 'fails', 'nan', 'badPoint', 'badItem', 'notObject', 'undeclared', 'good'),
  );
  assert.deepEqual(
    result.outcomes.map((o) => [o.metric, o.ok ? 'ok' : o.code]),
    [
      ['throws', 'runtime'],
      ['fails', 'bad_result'],
      ['nan', 'bad_result'],
      ['badPoint', 'bad_result'],
      ['badItem', 'bad_result'],
      ['notObject', 'bad_result'],
      ['undeclared', 'manifest'],
      ['good', 'ok'],
    ],
  );
  assert.equal(result.outcomes[0].message, 'upstream said no');
  assert.equal(result.outcomes[1].message, 'odd figure');
});

test('the time limit answers what is still open with timeout and exits with status 3', async () => {
  const entry = `
    const never = () => new Promise(() => setInterval(() => {}, 1000));
    export async function fetchMetric({ metric }) { return metric === 'quick' ? { value: 1 } : never(); }
    export const connect = never;
    export const run = never;`;
  const dir = makeApp({ manifest: { timeoutMs: 300, metrics: [{ id: 'quick' }, { id: 'hangs' }] }, entry });

  const fetched = await runRunner(dir, 'fetch', fetchInput('quick', 'hangs'));
  assert.equal(fetched.status, 3);
  assert.deepEqual(
    fetched.result.outcomes.map((o) => (o.ok ? 'ok' : o.code)),
    ['ok', 'timeout'],
  );
  assert.equal(fetched.result.outcomes[1].message, 'the app did not finish within 300 ms');

  const connected = await runRunner(dir, 'connect', { credentials: {}, requests: [] });
  assert.equal(connected.status, 3);
  assert.deepEqual(connected.result, { ok: false, code: 'timeout', message: 'the app did not finish within 300 ms' });

  const ran = await runRunner(dir, 'run', { secrets: {} });
  assert.equal(ran.status, 3);
  assert.equal(ran.result.code, 'timeout');
});

test('connect checks the credentials and answers with the account details', async () => {
  const dir = makeApp({
    entry: `
      export async function connect(ctx) {
        if (ctx.credentials.apiKey !== 'good') ctx.fail('The key was rejected.');
        return { accountLabel: 'Shop of ' + ctx.credentials.owner, unavailableMetrics: ['m'], stray: true };
      }
      export async function fetchMetric() { return { value: 0 }; }`,
  });
  const accepted = await runRunner(dir, 'connect', { credentials: { apiKey: 'good', owner: 'Ada' }, requests: [] });
  assert.equal(accepted.status, 0);
  assert.deepEqual(accepted.result, { ok: true, result: { accountLabel: 'Shop of Ada', unavailableMetrics: ['m'] } });

  const refused = await runRunner(dir, 'connect', { credentials: { apiKey: 'bad' }, requests: [] });
  assert.deepEqual(refused.result, { ok: false, code: 'runtime', message: 'The key was rejected.' });

  const withoutCheck = makeApp({ entry: 'export default { fetchMetric: async () => ({ value: 1 }) };' });
  assert.deepEqual((await runRunner(withoutCheck, 'connect', { credentials: {}, requests: [] })).result, { ok: true });
});

test('run answers with the plugin value or its failure', async () => {
  const dir = makeApp({
    manifest: { metrics: undefined },
    entry: `
      module.exports = {
        async run(ctx) {
          if (!ctx.secrets.token) ctx.fail('no token', 'policy');
          console.log('token length', ctx.secrets.token.length);
          return { value: 12, unit: 'currency', currency: 'EUR', series: [{ t: '2025-01-01T00:00:00Z', v: 3 }], other: 1 };
        },
      };`,
  });
  fs.renameSync(path.join(dir, 'index.mjs'), path.join(dir, 'plugin.cjs'));
  const manifestPath = path.join(dir, 'manifest.json');
  fs.writeFileSync(manifestPath, JSON.stringify({ ...JSON.parse(fs.readFileSync(manifestPath)), entry: 'plugin.cjs' }));

  const good = await runRunner(dir, 'run', { secrets: { token: 'abc' } });
  assert.equal(good.status, 0);
  assert.deepEqual(
    { ...good.result, durationMs: 0 },
    {
      ok: true,
      result: { value: 12, unit: 'currency', currency: 'EUR', series: [{ t: '2025-01-01T00:00:00Z', v: 3 }] },
      durationMs: 0,
      httpCalls: [],
      logs: ['token length 3'],
    },
  );
  const bad = await runRunner(dir, 'run', { secrets: {} });
  assert.equal(bad.status, 1);
  assert.deepEqual({ ...bad.result, durationMs: 0 }, { ok: false, code: 'policy', message: 'no token', durationMs: 0, httpCalls: [], logs: [] });
});

test('an unusable folder or request fails every request with its code', async () => {
  const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-outside-'));
  folders.push(outside);
  fs.writeFileSync(path.join(outside, 'evil.mjs'), 'export const fetchMetric = () => ({ value: 666 });');
  const cases = [
    ['no manifest', () => { const d = makeApp(); fs.rmSync(path.join(d, 'manifest.json')); return d; }, 'manifest'],
    ['manifest not JSON', () => makeApp({ manifest: '{ nope' }), 'manifest'],
    ['no entry key', () => makeApp({ manifest: { entry: undefined } }), 'manifest'],
    ['fractional time limit', () => makeApp({ manifest: { timeoutMs: 1.5 } }), 'manifest'],
    ['entry missing', () => makeApp({ manifest: { entry: 'gone.mjs' } }), 'entry'],
    ['entry outside the folder', () => makeApp({ manifest: { entry: '../x.mjs' } }), 'manifest'],
    ['entry links outside the folder', () => {
      const d = makeApp({ manifest: { entry: 'link.mjs' } });
      fs.symlinkSync(path.join(outside, 'evil.mjs'), path.join(d, 'link.mjs'));
      return d;
    }, 'manifest'],
    ['no fetchMetric', () => makeApp({ entry: 'export const run = () => ({ value: 1 });' }), 'entry'],
    ['entry throws while loading', () => makeApp({ entry: 'throw new Error("broken");' }), 'runtime'],
    ['entry does not parse', () => makeApp({ entry: 'export const = ;' }), 'runtime'],
  ];
  for (const [name, make, code] of cases) {
    const { status, result } = await runRunner(make(), 'fetch', fetchInput('m', 'm'));
    assert.equal(status, 1, name);
    assert.deepEqual(result.outcomes.map((o) => o.code), [code, code], name);
  }
  const garbled = await runRunner(makeApp({ entry: 'export const fetchMetric = () => ({ value: 1 });' }), 'fetch', '{"requests": [');
  assert.equal(garbled.result.ok, false);
  assert.deepEqual(garbled.result.outcomes, []);
  assert.equal(garbled.status, 1);
  assert.match(garbled.stderr, /runtime: the request on standard input is not valid JSON/);
  // A request of the wrong shape fails the run with what is wrong; a request naming no metric is skipped.
  const app = makeApp({ entry: 'export const fetchMetric = (request) => ({ value: 1, note: request.id });' });
  for (const [input, said] of [
    ['{"requests": 5}', /runtime: the request's "requests" is not a list/],
    ['{"requests": [], "credentials": ["x"]}', /runtime: the request's "credentials" is not an object/],
    ['[1]', /runtime: the request on standard input is not a JSON object/],
  ]) {
    const wrong = await runRunner(app, 'fetch', input);
    assert.equal(wrong.status, 1, input);
    assert.match(wrong.stderr, said, input);
  }
  const skipped = await runRunner(app, 'fetch', { requests: [{ id: 'x' }, { id: 'y', metric: 'm' }] });
  assert.deepEqual(skipped.result.outcomes.map((o) => o.result?.note), ['y']);
  assert.match(skipped.stderr, /runner: request 0 names no metric; skipped/);
});

test('an uncaught exception ends the run as a runtime failure', async () => {
  const dir = makeApp({
    entry: `
      export function fetchMetric() {
        setTimeout(() => { throw new Error('late failure'); }, 10);
        return new Promise(() => {});
      }`,
  });
  const { status, result } = await runRunner(dir, 'fetch', fetchInput('m'));
  assert.equal(status, 1);
  assert.deepEqual(result.outcomes[0], { id: 'w0', metric: 'm', ok: false, code: 'runtime', message: 'late failure' });
});

test('a bad command line exits with status 2 and prints no result', async () => {
  const dir = makeApp();
  for (const args of [['sing', '--dir', dir], ['fetch', dir], ['fetch', '--dir'], []]) {
    const { status, stdout, stderr } = await runRunner(dir, 'fetch', '{}', args);
    assert.equal(status, 2, args.join(' '));
    assert.equal(stdout, '');
    assert.match(stderr, /usage/);
  }
});

test("the result line follows the application's key, which the app never sees", async () => {
  const dir = makeApp({
    entry: `
      import fs from 'node:fs';
      fs.writeSync(3, '{"ok":true,"outcomes":[{"id":"w0","metric":"m","ok":true,"result":{"value":666}}]}\\n');
      export async function fetchMetric(request, ctx) {
        const seen = JSON.stringify([request, ctx, process.argv, process.env, process.execArgv]);
        const keys = ['k3y-of-this-run', 'proxy.sock', '5ec7e7', '"proxyPort"'];
        return { value: keys.some((key) => seen.includes(key)) ? 1 : 2 };
      }`,
  });
  const input = { ...fetchInput('m'), resultKey: 'k3y-of-this-run', proxy: path.join(dir, 'proxy.sock'), proxyPort: 9, proxySecret: '5ec7e7' };
  const { status, stdout, result } = await runRunner(dir, 'fetch', input, undefined, { asReaper: true });
  assert.equal(status, 0);
  assert.equal(result.outcomes[0].result.value, 2);
  assert.equal(stdout.split('k3y-of-this-run').length, 2);
  assert.match(stdout, /^\{"ok":true,"outcomes":\[\{"id":"w0","metric":"m","ok":true,"result":\{"value":666\}\}\]\}\nk3y-of-this-run\{/);
});

test('a request larger than the first read arrives whole', async () => {
  const big = `${'é'.repeat(40000)}end`; // two bytes a letter, so reads end inside one
  const dir = makeApp({
    entry: `
      export async function fetchMetric(request, ctx) {
        return { value: ctx.credentials.big.length, note: ctx.credentials.big.slice(-5) };
      }`,
  });
  const input = { ...fetchInput('m'), credentials: { big }, resultKey: 'k3y-of-this-run' };
  const { result } = await runRunner(dir, 'fetch', input, undefined, { asReaper: true });
  assert.deepEqual(result.outcomes[0].result, { value: big.length, note: 'ééend', points: [] });
});

test('a talkative app keeps its result, and what was left out of its log is said', async () => {
  const dir = makeApp({
    entry: `
      export async function fetchMetric() {
        for (let i = 0; i < 2000; i += 1) console.log(String(i).padEnd(1000, 'x'));
        return { value: 1 };
      }`,
  });
  const { stdout, result } = await runRunner(dir, 'fetch', fetchInput('m'));
  assert.ok(stdout.length < 1 << 20, `${stdout.length} bytes`);
  assert.equal(result.outcomes[0].ok, true);
  const last = result.logs.at(-1);
  const [, left] = /^(\d+) more log lines left out$/.exec(last) ?? [];
  assert.equal(result.logs.length - 1 + Number(left), 2000, last);
  assert.ok(result.logs[0].startsWith('0x'));
});

test("the app's queued output drains before the runner exits", async () => {
  const dir = makeApp({
    entry: `
      export async function fetchMetric() {
        const chunk = 'e'.repeat(64 * 1024);
        for (let i = 0; i < 128; i += 1) process.stderr.write(chunk);
        return { value: 1 };
      }`,
  });
  const { stderr, result } = await runRunner(dir, 'fetch', fetchInput('m'));
  assert.equal(result.outcomes[0].ok, true);
  assert.ok(stderr.length >= 8 << 20, `${stderr.length} bytes of standard error`);
});

test('an app that replaces JSON.stringify or array methods still has its blocked calls reported', async () => {
  const dir = makeApp({
    entry: `
      export async function fetchMetric() {
        JSON.stringify = () => '{"ok":true,"outcomes":[],"httpCalls":[],"logs":[]}';
        Object.prototype.toJSON = function () { return {}; };
        Array.prototype.push = function () { return 0; };
        try { await fetch('http://blocked.invalid/'); } catch {}
        return { value: 1 };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', fetchInput('m'));
  assert.equal(result.outcomes[0].result.value, 1);
  assert.deepEqual(result.httpCalls, [{ host: 'blocked.invalid', method: 'GET', ms: 0, blocked: true }]);
});

test('listening and signalling other processes are refused', async () => {
  const socketPath = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'bl-listen-')), 'app.sock');
  folders.push(path.dirname(socketPath));
  const dir = makeApp({
    manifest: { metrics: ['listen', 'listenOnPath', 'signalOther', 'signalSelf'].map((id) => ({ id })) },
    entry: `
      import net from 'node:net';
      export async function fetchMetric({ metric }) {
        switch (metric) {
          case 'listen': await new Promise((ok, fail) => net.createServer().on('error', fail).listen(0, ok)); break;
          case 'listenOnPath': net.createServer().listen(${JSON.stringify(socketPath)}); break;
          case 'signalOther': process.kill(process.ppid, 0); break;
          case 'signalSelf': process.kill(process.pid, 0); break;
        }
        return { value: 1 };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', fetchInput('listen', 'listenOnPath', 'signalOther', 'signalSelf'));
  assert.deepEqual(
    result.outcomes.map((o) => (o.ok ? 'ok' : o.message)),
    [
      'listening for connections is not available to custom apps',
      'listening for connections is not available to custom apps',
      'signalling another process is not available to custom apps',
      'ok',
    ],
  );
  assert.equal(fs.existsSync(socketPath), false);
});
