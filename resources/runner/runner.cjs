// Runs one Bright Ledger custom app or metric plugin under Node.js.
//
//   node runner.cjs <fetch|connect|run> --dir <folder>
//
// Reads one JSON request on standard input, loads the folder's manifest.json and entry script,
// and prints one JSON result line on standard output. Standard error is free text. The entry
// script's interface, and what the application adds to the request, are described in README.md
// beside this file.

'use strict';

// CommonJS, so Node.js starts it without its ES-module loader: that alone costs a fifth of Node's
// own start-up. An entry script that is an ES module is loaded with require() where Node.js can.
const fs = require('node:fs');
const path = require('node:path');
const util = require('node:util');
const { pathToFileURL } = require('node:url');
const { BlockedError, confine } = require('./runner-fence.cjs');
const {
  MAX_MESSAGE, RunFailure, answerUserInfo, cut, isObject, isText, messageOf, readInput, readRequests, textMap,
} = require('./runner-request.cjs');

// Taken before any app code runs: an app that replaces them cannot reach the result line.
const { apply } = Reflect;
const { keys } = Object;
const { isArray } = Array;
const { isFinite: finite } = Number;
const quote = JSON.stringify;
const byteLength = Buffer.byteLength;
const allocSlow = Buffer.allocUnsafeSlow;
const { utf8Write, fill } = Buffer.prototype;
const exitProcess = process.exit;
const writeSync = fs.writeSync;

const EXIT = { ok: 0, failed: 1, usage: 2, timeout: 3, crashed: 4 };
const HANDLERS = { fetch: 'fetchMetric', connect: 'connect', run: 'run' };
const MAX_TIMER_MS = 2 ** 31 - 1; // setTimeout fires at once beyond this
// What a result carries of the app's own text, so a talkative app keeps its result line well
// under the 1 MiB the application reads: log lines, in JSON characters, and recorded calls.
const MAX_LOG_LINES = 500;
const MAX_LOG_TEXT = 200_000;
const MAX_LINE = 4000;
const MAX_CALLS = 500;
// After the result line, queued output gets this long past the time limit to drain.
const DRAIN_GRACE_MS = 500;

// Not performance.now(): its first use loads the whole of perf_hooks.
const now = () => Number(process.hrtime.bigint()) / 1e6;
const startedAt = now();
let RESULT_FD = 1;
let writeStdout; // taken before the app's output is moved off standard output
let resultKey = ''; // the application's key for this run's result line
let deadlineAt = Infinity;
// Without a prototype, so nothing an app sets on Array.prototype runs when they are written.
const httpCalls = Object.setPrototypeOf([], null);
const logs = Object.setPrototypeOf([], null);
const dropped = { calls: 0, lines: 0, text: 0 };
let finished = false;

// Started by the application (through its reaper, which names itself in argv[0], or with a result
// key in the request), the real standard output is descriptor 3 and descriptor 1 is standard error,
// so the app's own writes can never come before the result. Run by hand, it is 1.
function resultDescriptor() {
  if (process.argv0 !== 'runner-reaper' && resultKey === '') return 1;
  try {
    fs.fstatSync(3);
    return 3;
  } catch {
    return 1;
  }
}

function writeResult(text, done) {
  if (RESULT_FD === 1) {
    writeStdout ??= process.stdout.write.bind(process.stdout);
    writeStdout(text, done);
    return;
  }
  // The line starts with the result key: it goes out as text, so no Buffer of it sits in Node's
  // shared pool. Should a write stop short, the rest goes from a buffer of its own, cleared after.
  const size = byteLength(text);
  let written = 0;
  let bytes;
  while (written < size) {
    try {
      written += bytes === undefined ? writeSync(RESULT_FD, text) : writeSync(RESULT_FD, bytes, written, size - written);
    } catch (error) {
      if (error.code !== 'EAGAIN') break; // the reader is gone: nobody to tell
    }
    if (written > 0 && written < size && bytes === undefined) {
      bytes = allocSlow(size);
      apply(utf8Write, bytes, [text]);
    }
  }
  if (bytes !== undefined) apply(fill, bytes, [0]);
  done();
}

// JSON text of a result built here, read without calling anything an app may have replaced
// (JSON.stringify, toJSON, array methods). Plain data only.
function encode(value) {
  if (typeof value === 'string') return quote(value);
  if (typeof value === 'number') return finite(value) ? `${value}` : 'null';
  if (typeof value === 'boolean') return value ? 'true' : 'false';
  if (value === null || typeof value !== 'object') return 'null';
  let text = '';
  if (isArray(value)) {
    for (let i = 0; i < value.length; i += 1) text += `${i === 0 ? '' : ','}${encode(value[i])}`;
    return `[${text}]`;
  }
  const names = keys(value);
  for (let i = 0; i < names.length; i += 1) {
    const item = value[names[i]];
    if (item !== undefined) text += `${text === '' ? '' : ','}${quote(names[i])}:${encode(item)}`;
  }
  return `{${text}}`;
}

const elapsed = () => now() - startedAt;
const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value);

// Node's permission model says only "Access to this API has been restricted": the permission it
// refused, and for files the path, are on the error (or on one of its causes).
function explained(error) {
  const message = messageOf(error);
  for (let cause = error, depth = 0; cause !== null && typeof cause === 'object' && depth < 8; depth += 1) {
    if (cause.code === 'ERR_ACCESS_DENIED' && isText(cause.permission) && cause.permission !== '') {
      const resource = isText(cause.resource) && cause.resource !== '' ? ` for ${cause.resource}` : '';
      return cut(`${message}: ${cause.permission} refused${resource}`, MAX_MESSAGE);
    }
    cause = cause.cause;
  }
  return message;
}

// What a thrown error means for the result: a blocked call anywhere in its causes is the policy's
// doing; a RunFailure carries its own code; anything else is the app failing.
function failureOf(error) {
  for (let cause = error, depth = 0; cause !== null && typeof cause === 'object' && depth < 8; depth += 1) {
    if (cause instanceof BlockedError) return { code: 'policy', message: cause.message };
    cause = cause.cause;
  }
  if (error instanceof RunFailure) return { code: error.code, message: error.message };
  return { code: 'runtime', message: explained(error) };
}

function record(call) {
  if (httpCalls.length < MAX_CALLS) httpCalls[httpCalls.length] = { ...call, host: cut(call.host, 255) };
  else dropped.calls += 1;
}

function log(line) {
  const text = cut(line, MAX_LINE);
  const size = quote(text).length;
  if (logs.length >= MAX_LOG_LINES || dropped.text + size > MAX_LOG_TEXT) {
    dropped.lines += 1;
    return;
  }
  dropped.text += size;
  logs[logs.length] = text;
}

// The log as the result carries it: what was left out is said on its last line.
function keptLogs() {
  const notes = [];
  if (dropped.lines > 0) notes.push(`${dropped.lines} more log lines left out`);
  if (dropped.calls > 0) notes.push(`${dropped.calls} more network calls left out`);
  for (const note of notes) logs[logs.length] = note;
  dropped.lines = 0;
  dropped.calls = 0;
  return logs;
}

// ---- result lines ------------------------------------------------------------------------

function outcomeFailure(request, code, message) {
  return { id: request.id, metric: request.metric, ok: false, code, message };
}

// Builds each verb's result line; `failure(code, message)` answers everything still open with it.
function resultsFor(verb, requests, outcomes) {
  const common = () => ({ durationMs: elapsed(), httpCalls, logs: keptLogs() });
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
  const exit = () => apply(exitProcess, process, [exitCode]);
  writeResult(`${resultKey}${encode(result)}\n`, () => whenDrained(exit));
  // The app may keep sockets or timers alive, or its output may never drain: the time limit holds.
  const limit = deadlineAt === Infinity ? now() + 1000 : deadlineAt;
  setTimeout(exit, Math.max(limit - now(), 0) + DRAIN_GRACE_MS).unref();
}

// The standard streams made so far, in the order they were asked for. Node.js makes each on first
// use; a pipe's loads the whole of node:net, which a run that never wrote a byte need not pay for.
const madeStreams = Object.setPrototypeOf([], null);
function noteStreams() {
  for (const name of ['stdout', 'stderr']) {
    const { get, enumerable } = Object.getOwnPropertyDescriptor(process, name);
    let made;
    Object.defineProperty(process, name, {
      configurable: true,
      enumerable,
      get() {
        if (made === undefined) {
          made = apply(get, process, []);
          madeStreams[madeStreams.length] = made;
        }
        return made;
      },
    });
  }
}

// Exiting drops output still queued for the pipes; the application keeps the end of it.
function whenDrained(done) {
  let waiting = 1;
  const one = () => {
    waiting -= 1;
    if (waiting === 0) done();
  };
  for (let i = 0; i < madeStreams.length; i += 1) {
    const stream = madeStreams[i];
    if (stream.writableLength > 0 && !stream.destroyed) {
      waiting += 1;
      stream.write('', one);
    }
  }
  one();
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

// The entry script's real path; it must stay inside the app's folder, links included. The kernel's
// realpath, not Node's own: that one looks at each step of the path, which Node's permission model
// refuses above the granted folder (a folder reached through a link, as /home → /var/home).
function resolveEntry(folder, entry) {
  const root = fs.realpathSync.native(folder);
  const target = path.resolve(root, entry);
  if (isOutside(path.relative(root, target))) {
    throw new RunFailure('manifest', `entry "${entry}" lies outside the app's folder`);
  }
  let real;
  try {
    real = fs.realpathSync.native(target);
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

// The result line is the first line on standard output: everything the app prints goes elsewhere.
function captureOutput() {
  const toLogs = (...args) => {
    log(util.format(...args));
  };
  for (const name of ['log', 'info', 'debug', 'warn', 'error', 'trace']) console[name] = toLogs;
  // Started by the application, descriptor 1 is standard error already.
  if (RESULT_FD === 1) {
    writeStdout = process.stdout.write.bind(process.stdout);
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

// What the application adds to the request for itself: the key its result line starts with, the
// proxy that is the run's only way out (the path of its socket in the sandbox, or its loopback port
// and secret where the kernel confines the run), and the user's own account entry. None of them
// reaches the app as such.
function takeRunKeys(input) {
  if (isText(input.resultKey) && !/[\r\n]/.test(input.resultKey)) resultKey = input.resultKey;
  let proxy = isText(input.proxy) && input.proxy !== '' ? input.proxy : undefined;
  if (Number.isInteger(input.proxyPort) && isText(input.proxySecret) && /^[0-9a-f]+$/.test(input.proxySecret)) {
    proxy = { port: input.proxyPort, secret: input.proxySecret };
  }
  answerUserInfo(input.user);
  delete input.resultKey;
  delete input.proxy;
  delete input.proxyPort;
  delete input.proxySecret;
  delete input.user;
  RESULT_FD = resultDescriptor();
  return proxy;
}

async function main() {
  noteStreams();
  RESULT_FD = resultDescriptor();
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
    log(`unhandled rejection: ${explained(reason)}`);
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
    deadlineAt = now() + Math.min(Math.max(limit, 0), MAX_TIMER_MS);
    setTimeout(() => {
      const message = `the app did not finish within ${limit} ms`;
      controller.abort(new RunFailure('timeout', message));
      fail('timeout', message, EXIT.timeout);
    }, Math.min(Math.max(limit, 0), MAX_TIMER_MS));
  }

  let input;
  let proxy;
  try {
    input = await readInput();
    if (!isObject(input)) throw new RunFailure('runtime', 'the request on standard input is not a JSON object');
    proxy = takeRunKeys(input);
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
    log: (...args) => log(util.format(...args)),
    fail: (message, code = 'runtime') => {
      throw new RunFailure(code, message);
    },
  };
  try {
    if (verb === 'run') ctx.secrets = textMap(input.secrets, 'secrets');
    else ctx.credentials = textMap(input.credentials, 'credentials');
    const entry = resolveEntry(folder, manifest.entry);

    ctx.fetch = confine(manifest.allowedHosts, proxy, record, folder);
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
