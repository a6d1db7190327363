// The runner's network fence on its own, under Node's test runner.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import { createRequire } from 'node:module';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

const fence = createRequire(import.meta.url)('../../resources/runner/runner-fence.cjs');

test("the fence's refused ranges, with both edges of each, are the proxy's", () => {
  const table = JSON.parse(fs.readFileSync(new URL('./fixtures/refused-addresses.json', import.meta.url), 'utf8'));
  const rows = [];
  for (const { address, refused } of table.rows) {
    rows.push([address, refused]);
    if (net.isIPv4(address)) {
      const [a, b, c, d] = address.split('.').map(Number);
      const hex = (high, low) => ((high << 8) | low).toString(16);
      rows.push([`::ffff:${address}`, refused], [`::ffff:${hex(a, b)}:${hex(c, d)}`, refused]);
    }
  }
  assert.ok(rows.length > 100);
  const wrong = rows.filter(([address, refused]) => fence.isLocalAddress(address) !== refused);
  assert.deepEqual(wrong, []);
});

test('in the sandbox a name is looked up by the proxy, and its address reached by the name', async (t) => {
  const { makeApp, runRunner, fetchInput, folders } = await import('./runner_harness.mjs');
  t.after(() => folders.splice(0).forEach((dir) => fs.rmSync(dir, { recursive: true, force: true })));
  const proxyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-proxy-'));
  folders.push(proxyDir);
  const proxyPath = path.join(proxyDir, 'network.sock');
  const target = http.createServer((request, response) => response.end('7'));
  await new Promise((resolve) => target.listen(0, '127.0.0.1', resolve));
  const port = target.address().port;
  const answers = {
    'api.test': 'ok 192.0.2.7 4 2001:db8::7 6',
    'gone.test': 'error ENOTFOUND getaddrinfo ENOTFOUND gone.test',
    'local.test': 'error local local.test leads to the local address 10.0.0.1',
  };
  const asked = [];
  const proxy = net.createServer((client) => {
    client.once('data', (chunk) => {
      const [first, second] = chunk.toString().trim().split(' ');
      asked.push(`${first} ${second}`);
      if (first === 'lookup') return client.end(`${answers[second]}\n`);
      const upstream = net.connect(Number(second), '127.0.0.1', () => {
        client.write('ok\n');
        client.pipe(upstream);
        upstream.pipe(client);
      });
    });
  });
  await new Promise((resolve) => proxy.listen(proxyPath, resolve));
  const dir = makeApp({
    manifest: { allowedHosts: Object.keys(answers), metrics: ['answers', 'connect', 'address', 'gone', 'local'].map((id) => ({ id })) },
    entry: `
      import dns from 'node:dns';
      import http from 'node:http';
      import net from 'node:net';
      import util from 'node:util';
      export async function fetchMetric({ metric }) {
        const lookup = util.promisify(dns.lookup);
        if (metric === 'answers') {
          const seen = [await lookup('api.test'), await lookup('api.test', { family: 6 }), await lookup('api.test', 4),
            await lookup('api.test', { all: true, order: 'ipv6first' }), await dns.promises.lookup('api.test', { all: true }),
            await new Promise((ok) => dns.lookup('api.test', { family: 'IPv6' }, (...args) => ok(args)))];
          new dns.Resolver();
          new dns.promises.Resolver();
          return { value: 1, note: JSON.stringify(seen) };
        }
        if (metric === 'connect') {
          const { address } = await dns.promises.lookup('api.test');
          return new Promise((resolve, reject) => http.get('http://' + address + ':${port}/', (response) => {
            let body = '';
            response.on('data', (chunk) => (body += chunk)).on('end', () => resolve({ value: Number(body) }));
          }).on('error', reject));
        }
        if (metric === 'address') {
          // An address off the list is answered, as it asks no one, but is no name's to reach.
          const { address } = await lookup('198.51.100.1');
          return new Promise((resolve) => net.connect(80, address).on('error', (error) => resolve({ value: 0, note: error.code })));
        }
        try { await lookup(metric + '.test'); } catch (error) { return { value: 0, note: error.code }; }
        return { value: 1 };
      }`,
  });
  const { result } = await runRunner(dir, 'fetch', { ...fetchInput('answers', 'connect', 'address', 'gone', 'local'), proxy: proxyPath });
  proxy.close();
  target.close();
  const [v4, v6] = [{ address: '192.0.2.7', family: 4 }, { address: '2001:db8::7', family: 6 }];
  assert.deepEqual(JSON.parse(result.outcomes[0].result.note), [v4, v6, v4, [v6, v4], [v4, v6], [null, '2001:db8::7', 6]]);
  assert.equal(result.outcomes[1].result.value, 7);
  assert.deepEqual(result.outcomes.slice(2).map((outcome) => outcome.result.note), ['ERR_HOST_BLOCKED', 'ENOTFOUND', 'ERR_HOST_BLOCKED']);
  assert.ok(asked.includes(`api.test ${port}`), asked.join());
  assert.ok(!asked.some((line) => line.startsWith('192.0.2.7')));
  assert.ok(result.httpCalls.some((call) => call.host === 'local.test' && call.method === 'DNS' && call.blocked));
});
