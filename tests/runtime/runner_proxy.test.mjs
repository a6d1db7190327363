// The runner script with the run's proxy, faked here: through its socket in the sandbox, and
// through its loopback port where the kernel confines the run.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { fetchInput, folders, makeApp, runRunner } from './runner_harness.mjs';

// The host behind the proxy, its hits counted, so a test can show that a refused call sent nothing.
let server;
let port;
let hits = 0;
before(async () => {
  server = http.createServer((request, response) => {
    hits += 1;
    if (request.url === '/value') return response.end('42');
    if (request.url === '/method') return response.end(request.method);
    return response.writeHead(404).end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  port = server.address().port;
});
after(() => {
  server.close();
  for (const dir of folders) fs.rmSync(dir, { recursive: true, force: true });
});

test("with a proxy, allowed connections go through it and its refusals fail them", async () => {
  const proxyDir = fs.mkdtempSync(path.join(os.tmpdir(), 'bl-proxy-'));
  folders.push(proxyDir);
  const proxyPath = path.join(proxyDir, 'network.sock');
  const asked = [];
  const proxy = net.createServer((client) => {
    let request = Buffer.alloc(0);
    client.on('data', function onRequest(chunk) {
      request = Buffer.concat([request, chunk]);
      const end = request.indexOf(10);
      if (end < 0) return;
      client.off('data', onRequest);
      client.pause();
      const [host, target] = request.subarray(0, end).toString().split(' ');
      asked.push(`${host} ${target}`);
      if (host === 'refused.test') return client.end('error ECONNREFUSED connect ECONNREFUSED refused.test:81\n');
      if (host !== 'allowed.test') return client.end(`error blocked ${host} is not allowed\n`);
      const upstream = net.connect(Number(target), '127.0.0.1', () => {
        client.write('ok\n');
        client.pipe(upstream);
        upstream.pipe(client);
      });
      upstream.on('error', () => client.destroy());
    });
  });
  await new Promise((resolve) => proxy.listen(proxyPath, resolve));
  const dir = makeApp({
    manifest: {
      allowedHosts: ['allowed.test', 'refused.test', 'other.test'],
      metrics: ['fetch', 'http', 'refused', 'refusedByProxy'].map((id) => ({ id })),
    },
    entry: `
      import http from 'node:http';
      export async function fetchMetric({ metric }) {
        switch (metric) {
          case 'fetch': return { value: Number(await (await fetch('http://allowed.test:${port}/value')).text()) };
          case 'http': return new Promise((resolve, reject) => http.get('http://Allowed.Test:${port}/method', (response) => {
            let body = '';
            response.on('data', (chunk) => (body += chunk)).on('end', () => resolve({ value: 1, note: body }));
          }).on('error', reject));
          case 'refused': await fetch('http://refused.test:81/'); break;
          case 'refusedByProxy': await fetch('http://other.test:82/'); break;
        }
        return { value: 0 };
      }`,
  });
  hits = 0;
  const { result } = await runRunner(dir, 'fetch', { ...fetchInput('fetch', 'http', 'refused', 'refusedByProxy'), proxy: proxyPath });
  proxy.close();
  assert.equal(hits, 2);
  assert.deepEqual(result.outcomes.slice(0, 2).map((o) => o.result), [{ value: 42, points: [] }, { value: 1, note: 'GET', points: [] }]);
  assert.match(result.outcomes[2].message, /fetch failed/);
  assert.equal(result.outcomes[3].code, 'policy');
  assert.deepEqual(asked.sort(), [`allowed.test ${port}`, `allowed.test ${port}`, 'other.test 82', 'refused.test 81']);
  assert.ok(result.httpCalls.some((call) => call.host === 'other.test' && call.method === 'CONNECT' && call.blocked));
});

test("with the proxy's loopback port, a request shows the secret and claims the app's own connection, and names are looked up there", async () => {
  const secret = 'c0ffee'.repeat(8);
  const asked = [];
  const arrived = new Map(); // app connections by their port, until claimed
  const waiting = new Map(); // claims by the port of a connection not yet accepted
  const proxy = net.createServer((socket) => {
    let buffered = Buffer.alloc(0);
    let isRequest = false;
    const answer = (line) => {
      const [verb, target] = line.split(' ');
      asked.push(line.replace(/^claim \d+$/, 'claim'));
      if (verb === 'allowed.test') return socket.write('ok\n');
      if (verb === 'lookup') return socket.end('ok 192.0.2.7 4\n');
      if (verb !== 'claim') return socket.end(`error blocked ${verb} is not allowed\n`);
      const link = (app) => {
        const early = app.take();
        const upstream = net.connect(port, '127.0.0.1', () => {
          upstream.write(early);
          app.socket.pipe(upstream);
          upstream.pipe(app.socket);
        });
        socket.end('ok\n');
      };
      // The claim may come before the app's own connection has been accepted: it waits for it.
      const app = arrived.get(Number(target));
      if (app === undefined) waiting.set(Number(target), link);
      else link(app);
      return undefined;
    };
    const onData = (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      if (!isRequest) {
        // A request's first bytes are the secret; an app's are its own, kept for its claim.
        if (buffered.length < secret.length + 1 || buffered.subarray(0, secret.length + 1).toString() !== `${secret}\n`) return;
        isRequest = true;
        arrived.delete(socket.remotePort);
        asked.push('SECRET');
        buffered = buffered.subarray(secret.length + 1);
      }
      for (let end = buffered.indexOf(10); end >= 0; end = buffered.indexOf(10)) {
        const line = buffered.subarray(0, end).toString();
        buffered = buffered.subarray(end + 1);
        answer(line);
      }
    };
    const arrival = {
      socket,
      take: () => {
        socket.off('data', onData);
        socket.pause();
        return buffered;
      },
    };
    socket.on('data', onData);
    const claimed = waiting.get(socket.remotePort);
    waiting.delete(socket.remotePort);
    if (claimed === undefined) arrived.set(socket.remotePort, arrival);
    else claimed(arrival);
  });
  await new Promise((resolve) => proxy.listen(0, '127.0.0.1', resolve));
  const dir = makeApp({
    manifest: { allowedHosts: ['allowed.test', 'other.test'], metrics: ['fetch', 'blocked', 'lookup'].map((id) => ({ id })) },
    entry: `
      import dns from 'node:dns';
      export async function fetchMetric({ metric }) {
        if (metric === 'lookup') return { value: Number((await dns.promises.lookup('allowed.test')).address.split('.')[3]) };
        if (metric === 'fetch') return { value: Number(await (await fetch('http://allowed.test:${port}/value')).text()) };
        await fetch('http://other.test:82/');
      }`,
  });
  hits = 0;
  const input = { ...fetchInput('fetch', 'blocked', 'lookup'), proxyPort: proxy.address().port, proxySecret: secret };
  const { result } = await runRunner(dir, 'fetch', input);
  proxy.close();
  assert.equal(hits, 1);
  assert.deepEqual(result.outcomes[0].result, { value: 42, points: [] });
  assert.equal(result.outcomes[1].code, 'policy');
  assert.deepEqual(result.outcomes[2].result, { value: 7, points: [] });
  const requests = ['SECRET', 'SECRET', 'SECRET', 'allowed.test ' + port, 'claim', 'other.test 82', 'lookup allowed.test'];
  assert.deepEqual(asked.sort(), requests.sort());
});
