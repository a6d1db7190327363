// Runs one Bright Ledger custom app or metric plugin under Node.js.
//
//   node runner.cjs <fetch|connect|run> --dir <folder>
//
// Reads one JSON request on standard input, loads the folder's manifest.json and entry script,
// and prints one JSON result line on standard output. Standard error is free text. The entry
// script's interface is described in README.md beside this file.

'use strict';

// CommonJS, so Node.js starts it without its ES-module loader: that alone costs a fifth of Node's
// own start-up. An entry script that is an ES module is loaded with require() where Node.js can.
const dgram = require('node:dgram');
const dns = require('node:dns');
const fs = require('node:fs');
const net = require('node:net');
const path = require('node:path');
const util = require('node:util');
const { pathToFileURL } = require('node:url');

const EXIT = { ok: 0, failed: 1, usage: 2, timeout: 3, crashed: 4 };
const CODES = new Set(['manifest', 'entry', 'timeout', 'policy', 'runtime', 'bad_result', 'unknown']);
const HANDLERS = { fetch: 'fetchMetric', connect: 'connect', run: 'run' };
const MAX_TIMER_MS = 2 ** 31 - 1; // setTimeout fires at once beyond this
const MAX_REDIRECTS = 20;
const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);

// Not performance.now(): its first use loads the whole of perf_hooks.
const now = () => Number(process.hrtime.bigint()) / 1e6;
const startedAt = now();
let RESULT_FD = 1;
let writeStdout; // taken before the app's output is moved off standard output
const httpCalls = [];
const logs = [];
let finished = false;

// A failure with a code of the result records.
class RunFailure extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'RunFailure';
    this.code = CODES.has(code) ? code : 'runtime';
  }
}

// A network call to a host that the manifest does not allow, or of a kind no app may make.
class BlockedError extends Error {
  constructor(host, kind) {
    super(kind ? `blocked: ${kind} is not allowed` : `blocked: ${host} is not in the allowedHosts of manifest.json`);
    this.name = 'BlockedError';
    this.code = 'ERR_HOST_BLOCKED';
    this.host = host;
  }
}

// Started by the application's reaper (which names itself in argv[0]), the real standard output is
// descriptor 3 and descriptor 1 is standard error, so the app's own writes can never come before
// the result. Run by hand, it is 1.
function resultDescriptor() {
  if (process.argv0 !== 'runner-reaper') return 1;
  try {
    fs.fstatSync(3);
    return 3;
  } catch {
    return 1;
  }
}

function writeResult(text, done) {
  if (writeStdout) {
    writeStdout(text, done);
    return;
  }
  const bytes = Buffer.from(text);
  for (let written = 0; written < bytes.length; ) {
    try {
      written += fs.writeSync(RESULT_FD, bytes, written);
    } catch (error) {
      if (error.code !== 'EAGAIN') break; // the reader is gone: nobody to tell
    }
  }
  done();
}

const elapsed = () => now() - startedAt;
const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);
const isText = (value) => typeof value === 'string';
const messageOf = (error) => (error instanceof Error ? error.message : String(error)) || 'no message';

// What a thrown error means for the result: a blocked call anywhere in its causes is the policy's
// doing; a RunFailure carries its own code; anything else is the app failing.
function failureOf(error) {
  for (let cause = error, depth = 0; cause !== null && typeof cause === 'object' && depth < 8; depth += 1) {
    if (cause instanceof BlockedError) return { code: 'policy', message: cause.message };
    cause = cause.cause;
  }
  if (error instanceof RunFailure) return { code: error.code, message: error.message };
  return { code: 'runtime', message: messageOf(error) };
}

function record(call) {
  httpCalls.push(call);
}

// ---- result lines ------------------------------------------------------------------------

function outcomeFailure(request, code, message) {
  return { id: request.id, metric: request.metric, ok: false, code, message };
}

// Builds each verb's result line; `failure(code, message)` answers everything still open with it.
function resultsFor(verb, requests, outcomes) {
  const common = () => ({ durationMs: elapsed(), httpCalls, logs });
  switch (verb) {
    case 'fetch':
      return {
        failure: (code, message) => {
          const list = requests.map((request, index) => outcomes.get(index) ?? outcomeFailure(request, code, message));
          return { ok: false, outcomes: list, ...common() };
        },
        success: () => {
          const list = requests.map((request, index) => outcomes.get(index));
          return { ok: list.every((outcome) => outcome.ok), outcomes: list, ...common() };
        },
      };
    case 'connect':
      return {
        failure: (code, message) => ({ ok: false, code, message }),
        success: (details) => (details === undefined ? { ok: true } : { ok: true, result: details }),
      };
    default:
      return {
        failure: (code, message) => ({ ok: false, code, message, ...common() }),
        success: (value) => ({ ok: true, result: value, ...common() }),
      };
  }
}

function finish(result, exitCode) {
  if (finished) return;
  finished = true;
  const exit = () => process.exit(exitCode);
  writeResult(`${JSON.stringify(result)}\n`, exit);
  // The app may keep sockets or timers alive; the line is out once the write completes.
  setTimeout(exit, 1000).unref();
}

// ---- what the app returns ----------------------------------------------------------------

function check(condition, message) {
  if (!condition) throw new RunFailure('bad_result', message);
}

function optionalText(source, key, target) {
  if (source[key] === undefined || source[key] === null) return;
  check(isText(source[key]), `"${key}" must be a text`);
  target[key] = source[key];
}

function optionalNumber(source, key, target) {
  if (source[key] === undefined || source[key] === null) return;
  check(isFiniteNumber(source[key]), `"${key}" must be a finite number`);
  target[key] = source[key];
}

function points(list, key) {
  check(Array.isArray(list), `"${key}" must be a list`);
  return list.map((point, index) => {
    check(
      isObject(point) && isText(point.t) && isFiniteNumber(point.v),
      `${key}[${index}] must hold a text "t" and a finite number "v"`,
    );
    return { t: point.t, v: point.v };
  });
}

function listItems(list) {
  check(Array.isArray(list), '"items" must be a list');
  return list.map((item, index) => {
    check(
      isObject(item) && isText(item.id) && isText(item.t) && isText(item.label),
      `items[${index}] must hold the texts "id", "t" and "label"`,
    );
    const out = { id: item.id, t: item.t, label: item.label };
    for (const key of ['detail', 'currency', 'status', 'state']) optionalText(item, key, out);
    optionalNumber(item, 'amount', out);
    return out;
  });
}

function requireValue(value, what) {
  check(isObject(value), `${what} must return an object with a "value"`);
  check(isFiniteNumber(value.value), '"value" must be a finite number');
}

function metricValue(value) {
  requireValue(value, 'fetchMetric');
  const out = { value: value.value };
  optionalNumber(value, 'previousValue', out);
  out.points = value.points === undefined || value.points === null ? [] : points(value.points, 'points');
  if (value.items !== undefined && value.items !== null) out.items = listItems(value.items);
  for (const key of ['currency', 'note', 'asOf']) optionalText(value, key, out);
  return out;
}

function pluginValue(value) {
  requireValue(value, 'run');
  const out = { value: value.value };
  for (const key of ['unit', 'currency']) optionalText(value, key, out);
  if (value.series !== undefined && value.series !== null) out.series = points(value.series, 'series');
  optionalNumber(value, 'previousValue', out);
  optionalText(value, 'asOf', out);
  return out;
}

function verifyDetails(value) {
  if (value === undefined || value === null) return undefined;
  check(isObject(value), 'connect must return nothing or an object');
  const out = {};
  for (const key of ['accountLabel', 'currency']) optionalText(value, key, out);
  if (value.unavailableMetrics !== undefined && value.unavailableMetrics !== null) {
    check(
      Array.isArray(value.unavailableMetrics) && value.unavailableMetrics.every(isText),
      '"unavailableMetrics" must be a list of texts',
    );
    out.unavailableMetrics = [...value.unavailableMetrics];
  }
  return out;
}

// ---- the folder --------------------------------------------------------------------------

function readManifest(folder, verb) {
  let manifest;
  try {
    manifest = JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
  } catch (error) {
    throw new RunFailure('manifest', `manifest.json is unreadable: ${messageOf(error)}`);
  }
  const need = (condition, message) => {
    if (!condition) throw new RunFailure('manifest', `manifest.json: ${message}`);
  };
  need(isObject(manifest), 'not a JSON object');
  need(isText(manifest.entry) && manifest.entry !== '', '"entry" must be a file name');
  need(Array.isArray(manifest.allowedHosts) && manifest.allowedHosts.every(isText), '"allowedHosts" must be a list of texts');
  need(Number.isInteger(manifest.timeoutMs), '"timeoutMs" must be a whole number');
  if (verb === 'fetch') {
    need(
      Array.isArray(manifest.metrics) && manifest.metrics.every((metric) => isObject(metric) && isText(metric.id)),
      '"metrics" must be a list of metrics with an "id"',
    );
  }
  return manifest;
}

const isOutside = (relative) => relative === '..' || relative.startsWith(`..${path.sep}`) || path.isAbsolute(relative);

// The entry script's real path; it must stay inside the app's folder, links included.
function resolveEntry(folder, entry) {
  const root = fs.realpathSync(folder);
  const target = path.resolve(root, entry);
  if (isOutside(path.relative(root, target))) {
    throw new RunFailure('manifest', `entry "${entry}" lies outside the app's folder`);
  }
  let real;
  try {
    real = fs.realpathSync(target);
  } catch {
    throw new RunFailure('entry', `entry script "${entry}" not found`);
  }
  if (isOutside(path.relative(root, real))) {
    throw new RunFailure('manifest', `entry "${entry}" lies outside the app's folder`);
  }
  if (!fs.statSync(real).isFile()) throw new RunFailure('entry', `entry script "${entry}" is not a file`);
  return real;
}

// require() takes CommonJS, and ES modules without top-level await where Node.js supports that;
// import() takes everything, at the cost of starting the ES-module loader.
async function loadEntry(entry) {
  if (entry.endsWith('.cjs') || process.features.require_module) {
    try {
      return require(entry);
    } catch (error) {
      if (error?.code !== 'ERR_REQUIRE_ASYNC_MODULE' && error?.code !== 'ERR_REQUIRE_ESM') throw error;
    }
  }
  return import(pathToFileURL(entry).href);
}

function handlerOf(module, name) {
  if (typeof module[name] === 'function') return module[name];
  const fallback = module.default;
  if (fallback !== null && typeof fallback === 'object' && typeof fallback[name] === 'function') {
    return fallback[name].bind(fallback);
  }
  return undefined;
}

// ---- confinement -------------------------------------------------------------------------

function normaliseHost(host) {
  let name = String(host).toLowerCase();
  if (name.startsWith('[') && name.endsWith(']')) name = name.slice(1, -1);
  if (name.endsWith('.')) name = name.slice(0, -1);
  return name;
}

function hostPolicy(allowedHosts) {
  const allowed = new Set(allowedHosts.map(normaliseHost));
  return (host) => allowed.has(normaliseHost(host));
}

function connectTarget(args) {
  let options = args[0];
  if (Array.isArray(options)) options = options[0]; // net.connect hands over its normalised arguments
  if (isObject(options)) return options.path ? String(options.path) : options.host || 'localhost'; // as net decides
  if (isText(options) && !/^\d+$/.test(options)) return options; // a local socket path
  return isText(args[1]) && args[1] !== '' ? args[1] : 'localhost';
}

const sameAddress = (a, b) => normaliseHost(a ?? '') === normaliseHost(b ?? '');

// Every TCP connection passes here (node:http, node:https, node:net, node:tls, and fetch's own);
// one to a host outside the list fails with a BlockedError and is reported. An allowed name is
// resolved here, whatever `lookup` the caller gave, and the address reached must be one it
// resolved to.
function guardSockets(isAllowed, lookup) {
  const connect = net.Socket.prototype.connect;
  net.Socket.prototype.connect = function guardedConnect(...args) {
    const target = connectTarget(args);
    if (!isAllowed(target)) return block(this, target);
    const [given, callback] = Array.isArray(args[0]) ? args[0] : net._normalizeArgs(args);
    if (given.path) return connect.apply(this, args);
    const host = given.host || 'localhost';
    const resolved = net.isIP(normaliseHost(host)) ? [normaliseHost(host)] : [];
    const options = {
      ...given,
      lookup: (name, lookupOptions, done) =>
        lookup(name, lookupOptions, (error, address, family) => {
          for (const entry of Array.isArray(address) ? address : [{ address }]) resolved.push(entry.address);
          done(error, address, family);
        }),
    };
    this.prependOnceListener('connect', () => {
      if (!resolved.some((address) => sameAddress(address, this.remoteAddress))) block(this, host);
    });
    return connect.call(this, options, callback);
  };
}

function block(socket, target) {
  record({ host: normaliseHost(target), method: 'CONNECT', ms: 0, blocked: true });
  const error = new BlockedError(normaliseHost(target));
  process.nextTick(() => socket.destroy(error));
  return socket;
}

// A refusal that is reported: `host` names what was asked for, `method` the kind of call.
function refuse(host, method, kind) {
  record({ host: String(host), method, ms: 0, blocked: true });
  throw new BlockedError(String(host), kind);
}

// UDP reaches any host and DNS queries any server, both channels out; name look-ups are left for
// the allowed hosts.
function guardDatagramsAndNames(isAllowed) {
  const noUdp = () => refuse('udp', 'UDP', 'UDP');
  dgram.createSocket = noUdp;
  dgram.Socket = function Socket() {
    noUdp();
  };
  const lookups = { callback: dns.lookup, promise: dns.promises.lookup };
  for (const [api, lookup] of [
    [dns, lookups.callback],
    [dns.promises, lookups.promise],
  ]) {
    for (const name of Object.keys(api)) {
      if (typeof api[name] !== 'function' || /^(get|set)DefaultResultOrder$|^getServers$/.test(name)) continue;
      api[name] = function guardedDns(host, ...rest) {
        if (name === 'lookup' && isAllowed(host)) return lookup.call(this, host, ...rest);
        return refuse(isText(host) && name !== 'setServers' ? normaliseHost(host) : 'dns', 'DNS', name === 'lookup' ? undefined : `DNS ${name}`);
      };
    }
    api.Resolver = function Resolver() {
      refuse('dns', 'DNS', 'a DNS resolver');
    };
  }
  return lookups.callback;
}

// Raw handles (tcp_wrap, pipe_wrap, udp_wrap) and native add-ons would pass every fence.
function guardInternals() {
  const denied = (what) =>
    function denied() {
      const error = new Error(`${what} is not available to custom apps`);
      error.code = 'ERR_ACCESS_DENIED';
      throw error;
    };
  for (const name of ['binding', '_linkedBinding', 'dlopen']) {
    Object.defineProperty(process, name, { value: denied(`process.${name}`), writable: false, configurable: false });
  }
}

async function discard(response) {
  try {
    await response.body?.cancel();
  } catch {
    // nothing to release
  }
}

// fetch held to the allowed hosts and measured. Redirects are followed here, hop by hop, so each
// hop is checked and reported before any byte goes out.
function confinedFetch(isAllowed, originalFetch) {
  return async function fetch(input, init) {
    const first = new Request(input, init);
    const mode = first.redirect;
    const headers = new Headers(first.headers);
    const signal = first.signal;
    let url = new URL(first.url);
    let method = first.method;
    let body = first.body === null ? null : await first.arrayBuffer();
    for (let hops = 0; ; hops += 1) {
      if (url.protocol !== 'http:' && url.protocol !== 'https:') {
        return originalFetch(url, { method, headers, body, signal }); // data: and blob: reach no host
      }
      const host = normaliseHost(url.hostname);
      if (!isAllowed(host)) {
        record({ host, method, ms: 0, blocked: true });
        throw new BlockedError(host);
      }
      const callStarted = now();
      let response;
      try {
        response = await originalFetch(url, { method, headers, body, signal, redirect: 'manual' });
      } catch (error) {
        record({ host, method, ms: now() - callStarted, blocked: false });
        throw error;
      }
      record({ host, method, status: response.status, ms: now() - callStarted, blocked: false });

      const location = response.headers.get('location');
      if (mode === 'manual' || !REDIRECT_STATUSES.has(response.status) || location === null) return response;
      await discard(response);
      if (mode === 'error') throw new TypeError('fetch failed', { cause: new Error(`redirected to ${location}`) });
      if (hops === MAX_REDIRECTS) throw new TypeError('fetch failed', { cause: new Error('too many redirects') });
      const next = new URL(location, url);
      const status = response.status;
      if ((status === 303 && method !== 'GET' && method !== 'HEAD') || ((status === 301 || status === 302) && method === 'POST')) {
        method = 'GET';
        body = null;
        for (const name of ['content-type', 'content-length', 'content-encoding', 'content-language', 'content-location']) {
          headers.delete(name);
        }
      }
      if (next.origin !== url.origin) {
        for (const name of ['authorization', 'proxy-authorization', 'cookie']) headers.delete(name);
      }
      url = next;
    }
  };
}

// The result line is the first line on standard output: everything the app prints goes elsewhere.
function captureOutput() {
  const toLogs = (...args) => {
    logs.push(util.format(...args));
  };
  for (const name of ['log', 'info', 'debug', 'warn', 'error', 'trace']) console[name] = toLogs;
  // Under the reaper descriptor 1 is standard error already.
  if (RESULT_FD === 1) {
    process.stdout.write = (chunk, encoding, callback) => process.stderr.write(chunk, encoding, callback);
  }
}

// ---- the run -----------------------------------------------------------------------------

function parseArguments(args) {
  if (args.length === 3 && Object.hasOwn(HANDLERS, args[0]) && args[1] === '--dir' && args[2] !== '') {
    return { verb: args[0], folder: path.resolve(args[2]) };
  }
  process.stderr.write('usage: node runner.cjs <fetch|connect|run> --dir <folder>\n');
  process.exit(EXIT.usage);
}

// Read straight from the descriptor: a stream on standard input costs a fifth of Node's start-up.
async function readInput() {
  let bytes;
  try {
    bytes = fs.readFileSync(0);
  } catch (error) {
    if (error.code !== 'EAGAIN') throw error;
    const chunks = []; // a non-blocking descriptor: wait for the data on a stream
    for await (const chunk of process.stdin) chunks.push(chunk);
    bytes = Buffer.concat(chunks);
  }
  try {
    return JSON.parse(bytes.toString('utf8'));
  } catch (error) {
    throw new RunFailure('runtime', `the request on standard input is not valid JSON: ${messageOf(error)}`);
  }
}

function textMap(value, what) {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) throw new RunFailure('runtime', `the request's "${what}" is not an object`);
  return Object.freeze({ ...value });
}

function readRequests(input) {
  if (input.requests === undefined || input.requests === null) return [];
  if (!Array.isArray(input.requests)) throw new RunFailure('runtime', 'the request\'s "requests" is not a list');
  const requests = [];
  input.requests.forEach((request, index) => {
    if (!isObject(request) || !isText(request.metric)) {
      process.stderr.write(`runner: request ${index} names no metric; skipped\n`);
      return;
    }
    requests.push({ ...request, id: isText(request.id) ? request.id : request.metric });
  });
  return requests;
}

async function main() {
  RESULT_FD = resultDescriptor();
  if (RESULT_FD === 1) writeStdout = process.stdout.write.bind(process.stdout);
  const { verb, folder } = parseArguments(process.argv.slice(2));
  let requests = [];
  const outcomes = new Map();
  const results = () => resultsFor(verb, requests, outcomes);
  const fail = (code, message, exitCode = EXIT.failed) => {
    if (finished) return;
    // Also on standard error: a fetch without requests has no outcome to carry the message.
    process.stderr.write(`runner: ${code}: ${message}\n`);
    finish(results().failure(code, message), exitCode);
  };

  process.on('uncaughtException', (error) => {
    process.stderr.write(`runner: uncaught exception: ${error?.stack ?? error}\n`);
    const failure = failureOf(error);
    fail(failure.code, failure.message);
  });
  process.on('unhandledRejection', (reason) => {
    logs.push(`unhandled rejection: ${messageOf(reason)}`);
  });

  let manifest;
  let manifestFailure;
  try {
    manifest = readManifest(folder, verb);
  } catch (error) {
    manifestFailure = error;
  }

  // The time limit covers everything the app does, its loading included.
  const controller = new AbortController();
  if (manifest !== undefined) {
    const limit = manifest.timeoutMs;
    setTimeout(() => {
      const message = `the app did not finish within ${limit} ms`;
      controller.abort(new RunFailure('timeout', message));
      fail('timeout', message, EXIT.timeout);
    }, Math.min(Math.max(limit, 0), MAX_TIMER_MS));
  }

  let input;
  try {
    input = await readInput();
    if (!isObject(input)) throw new RunFailure('runtime', 'the request on standard input is not a JSON object');
    if (verb === 'fetch') requests = readRequests(input);
    if (manifestFailure !== undefined) throw manifestFailure;
  } catch (error) {
    const failure = failureOf(error);
    fail(failure.code, failure.message);
    return;
  }

  let handler;
  const ctx = {
    fetch: undefined,
    signal: controller.signal,
    manifest: Object.freeze(structuredClone(manifest)),
    log: (...args) => logs.push(util.format(...args)),
    fail: (message, code = 'runtime') => {
      throw new RunFailure(code, message);
    },
  };
  try {
    if (verb === 'run') ctx.secrets = textMap(input.secrets, 'secrets');
    else ctx.credentials = textMap(input.credentials, 'credentials');
    const entry = resolveEntry(folder, manifest.entry);

    const isAllowed = hostPolicy(manifest.allowedHosts);
    guardSockets(isAllowed, guardDatagramsAndNames(isAllowed));
    guardInternals();
    ctx.fetch = confinedFetch(isAllowed, globalThis.fetch);
    globalThis.fetch = ctx.fetch;
    captureOutput();

    handler = handlerOf(await loadEntry(entry), HANDLERS[verb]);
    if (handler === undefined && verb !== 'connect') {
      throw new RunFailure('entry', `the entry script exports no ${HANDLERS[verb]} function`);
    }
  } catch (error) {
    const failure = failureOf(error);
    fail(failure.code, failure.message);
    return;
  }

  if (verb === 'fetch') {
    const declared = new Set(manifest.metrics.map((metric) => metric.id));
    await Promise.all(
      requests.map(async (request, index) => {
        let outcome;
        if (!declared.has(request.metric)) {
          outcome = outcomeFailure(request, 'manifest', `metric "${request.metric}" is not declared in manifest.json`);
        } else {
          try {
            const result = metricValue(await handler(request, ctx));
            outcome = { id: request.id, metric: request.metric, ok: true, result };
          } catch (error) {
            const failure = failureOf(error);
            outcome = outcomeFailure(request, failure.code, failure.message);
          }
        }
        outcomes.set(index, outcome);
      }),
    );
    const result = results().success();
    finish(result, result.ok ? EXIT.ok : EXIT.failed);
    return;
  }

  try {
    // Without a connect function there is nothing to check beyond the app loading.
    const value = handler === undefined ? undefined : await handler(ctx);
    const answer = verb === 'run' ? pluginValue(value) : verifyDetails(value);
    finish(results().success(answer), EXIT.ok);
  } catch (error) {
    const failure = failureOf(error);
    fail(failure.code, failure.message);
  }
}

main().catch((error) => {
  process.stderr.write(`runner: ${error?.stack ?? error}\n`);
  process.exit(EXIT.crashed);
});
