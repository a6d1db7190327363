// The network fence of the runner script (runner.cjs): what an app may reach, and how.
//
// Honest scripts get clear errors here. It cannot hold a script set on escaping, which can undo
// anything done in its own process: the application's sandbox and its proxy are what hold then.

'use strict';

const net = require('node:net');
const v8 = require('node:v8');
const { syncBuiltinESMExports } = require('node:module');

const { apply } = Reflect;
const MAX_REDIRECTS = 20;
const REDIRECT_STATUSES = new Set([301, 302, 303, 307, 308]);

const now = () => Number(process.hrtime.bigint()) / 1e6;
const isText = (value) => typeof value === 'string';
let record = () => {};

// A network call to a host that the manifest does not allow, or of a kind no app may make.
class BlockedError extends Error {
  constructor(host, kind) {
    super(kind ? `blocked: ${kind} is not allowed` : `blocked: ${host} is not in the allowedHosts of manifest.json`);
    this.name = 'BlockedError';
    this.code = 'ERR_HOST_BLOCKED';
    this.host = host;
  }
}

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

// The 16 bytes of an address, IPv4 as IPv4-mapped IPv6, whichever way it is written; null for a name.
function addressBytes(address) {
  let text = normaliseHost(address ?? '');
  if (text.includes('%')) text = text.slice(0, text.indexOf('%')); // a zone
  if (net.isIPv4(text)) return [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, ...text.split('.').map(Number)];
  if (!net.isIPv6(text)) return null;
  const dotted = /(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(text);
  if (dotted) {
    const [a, b, c, d] = dotted.slice(1).map(Number);
    text = `${text.slice(0, dotted.index)}${((a << 8) | b).toString(16)}:${((c << 8) | d).toString(16)}`;
  }
  const [head, tail] = text.split('::');
  const words = (part) => (part ? part.split(':').map((word) => parseInt(word, 16)) : []);
  const left = words(head);
  const right = words(tail);
  const all = [...left, ...new Array(8 - left.length - right.length).fill(0), ...right];
  return all.flatMap((word) => [word >> 8, word & 0xff]);
}

const isMapped = (bytes) => bytes.slice(0, 10).every((byte) => byte === 0) && bytes[10] === 0xff && bytes[11] === 0xff;
const isZeroUpTo = (bytes, end) => bytes.slice(0, end).every((byte) => byte === 0);

function sameAddress(a, b) {
  const first = addressBytes(a);
  const second = addressBytes(b);
  if (first === null || second === null) return normaliseHost(a ?? '') === normaliseHost(b ?? '');
  return first.every((byte, index) => byte === second[index]);
}

// Loopback, private, link-local or unspecified: the user's own services, which a name in the
// manifest must not lead to (its owner may point it anywhere). IPv4 mapped into IPv6 included.
function isLocalAddress(address) {
  const bytes = addressBytes(address);
  if (bytes === null) return false;
  if (isMapped(bytes)) {
    const [a, b] = bytes.slice(12);
    return a === 0 || a === 10 || a === 127 || (a === 100 && b >= 64 && b < 128) || (a === 169 && b === 254) ||
      (a === 172 && b >= 16 && b < 32) || (a === 192 && b === 168);
  }
  const first = (bytes[0] << 8) | bytes[1];
  return (isZeroUpTo(bytes, 15) && bytes[15] <= 1) || (first & 0xffc0) === 0xfe80 || (first & 0xffc0) === 0xfec0 ||
    (first & 0xfe00) === 0xfc00;
}

// Where a connection to `address` goes: the kernel sends one to 0.0.0.0 or :: to loopback.
function reachedAddress(address) {
  const bytes = addressBytes(address);
  if (bytes !== null && isZeroUpTo(bytes, 16)) return '::1';
  if (bytes !== null && isMapped(bytes) && isZeroUpTo(bytes.slice(12), 4)) return '127.0.0.1';
  return address;
}

function isLoopback(address) {
  const bytes = addressBytes(address);
  if (bytes === null) return false;
  return isMapped(bytes) ? bytes[12] === 127 : isZeroUpTo(bytes, 15) && bytes[15] === 1;
}

// The machine's own interface addresses (os.networkInterfaces, taken when the fence is set up,
// before any app code runs), read at each look-up so that an address the machine gains counts: a
// service listening on every interface answers at each of them.
let interfaces = () => ({});
function ownAddresses() {
  let read;
  return () => (read ??= Object.values(interfaces()).flat().map((entry) => entry.address));
}

// Only "localhost" (to loopback), or an address the manifest names, may lead to a local address or
// one of the machine's own.
function mayReach(host, address, isAllowed, own) {
  if (!isLocalAddress(address) && !own().some((mine) => sameAddress(mine, address))) return true;
  if (normaliseHost(host) === 'localhost') return isLoopback(address);
  return net.isIP(normaliseHost(host)) !== 0 && isAllowed(host) && sameAddress(host, address);
}

// Every TCP connection passes here (node:http, node:https, node:net, node:tls, and fetch's own);
// one to a host outside the list fails with a BlockedError and is reported. An allowed name is
// resolved here, whatever `lookup` the caller gave, and the address reached must be one it
// resolved to. In the application's sandbox, where there is no route out, it goes to the run's
// proxy instead (see relayThrough), and so it does where the kernel lets the run connect to the
// proxy's loopback port alone (see relayToPort). `relay` is the one of those the run uses, if any.
function guardSockets(isAllowed, lookup, relay) {
  const connect = net.Socket.prototype.connect;
  net.Socket.prototype.connect = function guardedConnect(...args) {
    // net.connect hands over its normalised arguments. Each option is read once, into a copy, so
    // what is checked is what is used (a getter could answer differently the second time).
    const [options, callback] = Array.isArray(args[0]) ? args[0] : net._normalizeArgs(args);
    const given = { ...options };
    // A local socket (a path, as net decides) reaches the user's own services, the session bus among them.
    if (given.path) return block(this, String(given.path), 'a local socket');
    let host = given.host || 'localhost';
    const named = isAllowed(host) ? undefined : answeredName(host);
    if (!isAllowed(host) && named === undefined) return block(this, host);
    // An address is not looked up: 0.0.0.0 and :: go where the kernel would send them.
    const literal = net.isIP(normaliseHost(host)) ? reachedAddress(normaliseHost(host)) : undefined;
    const resolved = literal === undefined ? [] : [literal];
    const validPort = Number.isInteger(Number(given.port)) && given.port !== '' && given.port > 0 && given.port < 65536;
    if (named !== undefined) {
      // An address answered for an allowed name: the proxy is asked for the name; here the address
      // must be one the name may lead to.
      if (relay && validPort) [given.host, host] = [named, named];
      else if (!mayReach(named, literal, isAllowed, ownAddresses())) return block(this, named, `${named}'s local address ${literal}`);
    }
    const connectOptions =
      relay && validPort
        ? relay(this, given, host, resolved)
        : {
            ...given,
            ...(literal !== undefined && !sameAddress(literal, host) && { host: literal }),
            lookup: (name, lookupOptions, done) =>
              lookup(name, lookupOptions, (error, address, family) => {
                if (error) return done(error, address, family);
                const all = Array.isArray(address) ? address : [{ address, family }];
                const own = ownAddresses();
                const reachable = all
                  .filter((entry) => mayReach(host, entry.address, isAllowed, own))
                  .map((entry) => {
                    const reached = reachedAddress(entry.address);
                    return { address: reached, family: net.isIP(reached) };
                  });
                if (reachable.length === 0) {
                  record({ host: normaliseHost(host), method: 'CONNECT', ms: 0, blocked: true });
                  return done(new BlockedError(normaliseHost(host), `${normaliseHost(host)}'s local address ${all[0]?.address}`));
                }
                for (const entry of reachable) resolved.push(entry.address);
                return Array.isArray(address) ? done(null, reachable) : done(null, reachable[0].address, reachable[0].family);
              }),
          };
    this.prependOnceListener('connect', () => {
      if (!resolved.some((address) => sameAddress(address, this.remoteAddress))) block(this, host);
    });
    return connect.call(this, connectOptions, callback);
  };
}

// An allowed connection through the run's proxy. The app's socket connects to a one-off local end
// in the sandbox's own network, which relays to the proxy, so TLS and HTTP above it see an ordinary
// TCP socket. The proxy is asked while the socket "looks up" its host: a refusal or a failure to
// reach the host fails the socket as the look-up would.
function relayThrough(dial) {
  const listen = net.Server.prototype.listen; // taken before listening is refused to the app
  return (socket, given, host, resolved) => {
    let asking = null; // the proxy's connection while it is being asked
    const local = new net.Server();
    apply(listen, local, [0]); // no host: bound at once, on the sandbox's loopback only
    local.unref();
    let tunnel = null;
    let closed = false;
    socket.once('close', () => {
      closed = true;
      local.close();
      tunnel?.destroy();
      asking?.destroy(); // the proxy learns that the app gave up
    });
    local.once('connection', (accepted) => {
      local.close();
      if (tunnel === null) return accepted.destroy();
      accepted.on('error', () => tunnel.destroy());
      tunnel.on('error', () => accepted.destroy());
      accepted.pipe(tunnel);
      tunnel.pipe(accepted);
    });
    const lookup = (name, options, done) => {
      asking = openTunnel(dial, normaliseHost(host), Number(given.port), (error, opened) => {
        asking = null;
        if (error || closed) {
          local.close();
          opened?.destroy();
          return done(error ?? new Error('socket closed'));
        }
        tunnel = opened;
        resolved.push('127.0.0.1');
        return options?.all ? done(null, [{ address: '127.0.0.1', family: 4 }]) : done(null, '127.0.0.1', 4);
      });
    };
    const options = { ...given, port: local.address().port, lookup };
    if (net.isIP(normaliseHost(host))) options.host = 'localhost'; // an address is never looked up
    delete options.localAddress;
    delete options.localPort;
    return options;
  };
}

// An allowed connection where the kernel lets the run connect to the proxy's loopback port alone,
// and the run can neither listen nor bind. A request connection shows the run's secret and asks
// while the app's socket "looks up" its host; the app's socket then connects to the proxy's port
// itself, and once it has, the request claims it by its local port, so TLS and HTTP above it see
// an ordinary TCP socket and no byte of theirs is touched.
function relayToPort(dial, port) {
  return (socket, given, host, resolved) => {
    let asking = null;
    let closed = false;
    socket.once('close', () => {
      closed = true;
      asking?.destroy();
    });
    socket.prependOnceListener('connect', () => {
      if (asking === null) return;
      asking.on('error', () => {}); // the proxy's answer to the claim is not waited for
      asking.end(`claim ${socket.localPort}\n`);
      asking.resume();
    });
    const lookup = (name, options, done) => {
      asking = openTunnel(dial, normaliseHost(host), Number(given.port), (error, opened) => {
        if (error || closed) {
          asking = null;
          opened?.destroy();
          return done(error ?? new Error('socket closed'));
        }
        resolved.push('127.0.0.1');
        return options?.all ? done(null, [{ address: '127.0.0.1', family: 4 }]) : done(null, '127.0.0.1', 4);
      });
    };
    const options = { ...given, host: 'localhost', port, lookup }; // looked up, so the proxy is asked
    delete options.localAddress;
    delete options.localPort;
    delete options.family;
    return options;
  };
}

// The proxy's protocol: the line "<host> <port>" asks for a connection; "ok" or "error <code>
// <text>" answers it, and then the bytes flow both ways.
function openTunnel(dial, host, port, done) {
  const tunnel = dial();
  let answered = false;
  const answer = (error) => {
    if (answered) return;
    answered = true;
    if (error) tunnel.destroy();
    done(error, error ? undefined : tunnel);
  };
  let reply = Buffer.alloc(0);
  tunnel.on('data', function onReply(chunk) {
    reply = Buffer.concat([reply, chunk]);
    const end = reply.indexOf(10);
    if (end < 0) {
      if (reply.length > 1024) answer(new Error('the network proxy gave no answer'));
      return;
    }
    tunnel.off('data', onReply);
    tunnel.pause();
    if (end + 1 < reply.length) tunnel.unshift(reply.subarray(end + 1));
    answer(proxyFailure(host, port, reply.subarray(0, end).toString('utf8')));
  });
  tunnel.once('error', answer);
  tunnel.once('close', () => answer(new Error(`the network proxy ended the connection to ${host}`)));
  tunnel.write(`${host} ${port}\n`);
  return tunnel;
}

function proxyFailure(host, port, line) {
  if (line === 'ok') return null;
  const [, code = 'EPROXY', text = ''] = /^error (\S+) ?(.*)$/.exec(line) ?? [];
  if (code === 'blocked' || code === 'local') {
    record({ host, method: 'CONNECT', ms: 0, blocked: true });
    return code === 'blocked' ? new BlockedError(host) : new BlockedError(host, `${host}'s local address`);
  }
  return Object.assign(new Error(text || `connect ${code} ${host}:${port}`), { code, host, port });
}

function block(socket, target, kind) {
  record({ host: normaliseHost(target), method: 'CONNECT', ms: 0, blocked: true });
  const error = new BlockedError(normaliseHost(target), kind);
  process.nextTick(() => socket.destroy(error));
  return socket;
}

// A refusal that is reported: `host` names what was asked for, `method` the kind of call.
function refuse(host, method, kind) {
  record({ host: String(host), method, ms: 0, blocked: true });
  throw new BlockedError(String(host), kind);
}

// UDP reaches any host. Loaded here, not at the top: the sandbox needs no guard for it.
function guardDatagrams() {
  const dgram = require('node:dgram');
  const noUdp = () => refuse('udp', 'UDP', 'UDP');
  dgram.createSocket = noUdp;
  dgram.Socket = function Socket() {
    noUdp();
  };
}

// Addresses a look-up gave the app for an allowed name: a connection to one is made as that name,
// so that it is checked, and in the sandbox asked of the proxy, by the name.
const answeredNames = new Map();
function rememberAnswer(host, entries) {
  for (const entry of entries ?? []) {
    const bytes = addressBytes(entry?.address);
    if (bytes !== null) answeredNames.set(bytes.join(), normaliseHost(host));
  }
}
function answeredName(host) {
  const bytes = addressBytes(host);
  return bytes === null ? undefined : answeredNames.get(bytes.join());
}

// Name look-ups of the allowed hosts answer; every other DNS call is refused (runner-names.cjs).
// Returns the system's own look-up, for connections.
function guardLookups(isAllowed, dial) {
  const refusedLookup = (host, local) => {
    record({ host, method: 'DNS', ms: 0, blocked: true });
    return local ? new BlockedError(host, `${host}'s local address`) : new BlockedError(host);
  };
  return require('./runner-names.cjs').guardNames({
    isAllowed, normaliseHost, refuse, refusedLookup, remember: rememberAnswer, dial,
  });
}

// The one way to the run's proxy: a socket connecting to it, for a tunnel or a look-up. On the
// loopback port, which anyone on the machine may reach, each connection shows the run's secret first.
function proxyDialer(proxy, connect) {
  const target = isText(proxy) ? { path: proxy } : { host: '127.0.0.1', port: proxy.port };
  return () => {
    const socket = new net.Socket();
    connect.call(socket, target);
    if (!isText(proxy)) socket.write(`${proxy.secret}\n`);
    return socket;
  };
}

const deniedError = (what) => Object.assign(new Error(`${what} is not available to custom apps`), { code: 'ERR_ACCESS_DENIED' });
const denied = (what) =>
  function denied() {
    throw deniedError(what);
  };

function closeOff(object, name, what) {
  if (object[name] === undefined) return;
  Object.defineProperty(object, name, { value: denied(what), writable: false, configurable: false });
}

// Raw handles (tcp_wrap, pipe_wrap, udp_wrap) and native add-ons would pass every fence; a heap
// snapshot, the inspector or V8's own flags would show the runner's memory, its result key included.
// The snapshot V8 writes near the heap limit would also land in the working folder, the app's own,
// which Node's permission model keeps from the app's own writes.
function guardInternals() {
  for (const name of ['binding', '_linkedBinding', 'dlopen', '_debugProcess', '_debugEnd']) {
    closeOff(process, name, `process.${name}`);
  }
  for (const name of ['getHeapSnapshot', 'writeHeapSnapshot', 'setHeapSnapshotNearHeapLimit', 'setFlagsFromString',
    'queryObjects']) {
    closeOff(v8, name, `v8.${name}`);
  }
  // A server would listen where the user's programs are; a signal would reach any of them.
  // process.kill calls the raw process._kill, which an app can call too: the check is there.
  net.Server.prototype.listen = denied('listening for connections');
  // Taken now, so an app that replaces Number or redefines process.pid later changes nothing; the
  // pid is converted once, and that number is both checked and signalled (a valueOf could answer
  // the check with the app's own pid and the signal with another).
  const toNumber = Number;
  const ownPid = process.pid;
  const killOther = denied('signalling another process');
  const onlyOwn = (pid) => {
    const number = toNumber(pid);
    if (number !== ownPid) killOther();
    return number;
  };
  const rawKill = process._kill;
  const guardedKill = function guardedKill(pid, signal) {
    return apply(rawKill, process, [onlyOwn(pid), signal]);
  };
  Object.defineProperty(process, '_kill', { value: guardedKill, writable: false, configurable: false });
  const kill = process.kill;
  process.kill = function guardedKill(pid, signal) {
    return apply(kill, process, [onlyOwn(pid), signal]); // before Node turns a signal's name into its number
  };
  // Another process's priority is no app's to change, nor to read (it tells which processes run).
  // Only a number reaches Node's own (it refuses anything else): 0 or the pid is the app's own,
  // handed on as 0 (the kernel confinement lets only 0 through).
  const os = require('node:os');
  const { setPriority, getPriority } = os;
  const ownOrZero = (pid) => {
    if (typeof pid === 'number' && pid !== 0 && pid !== ownPid) denied('another process\'s priority')();
    return pid === ownPid ? 0 : pid;
  };
  os.setPriority = function guardedSetPriority(pid, priority) {
    if (priority === undefined) return apply(setPriority, os, [pid]);
    return apply(setPriority, os, [ownOrZero(pid), priority]);
  };
  os.getPriority = function guardedGetPriority(pid) {
    return apply(getPriority, os, [ownOrZero(pid)]);
  };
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

// Holds the app to `allowedHosts` from here on; every call made or refused goes to `recordCall`.
// `proxy` is the run's proxy: the path of its socket inside the application's sandbox, or its
// loopback port and secret ({ port, secret }) where the kernel confines the run. Returns the
// confined fetch.
function confine(allowedHosts, proxy, recordCall, folder) {
  record = recordCall;
  const isAllowed = hostPolicy(allowedHosts);
  if (!isText(proxy)) {
    interfaces = require('node:os').networkInterfaces;
    guardDatagrams();
    // Kernel-confined with the proxy's port, names are looked up by the proxy as in the sandbox: the
    // run may send no UDP, so the C library's look-up reaches no name server.
    const dial = proxy === undefined ? undefined : proxyDialer(proxy, net.Socket.prototype.connect);
    guardSockets(isAllowed, guardLookups(isAllowed, dial), dial && relayToPort(dial, proxy.port));
    require('./runner-files.cjs').guardFiles(folder, deniedError);
  } else {
    // In the sandbox there is no route for UDP, nothing outside the folder for a link or a `..` to
    // reach, and the folder is read-only; leaving those guards out keeps a run's start cheap. Names
    // are looked up by the proxy.
    const dial = proxyDialer(proxy, net.Socket.prototype.connect);
    guardSockets(isAllowed, guardLookups(isAllowed, dial), relayThrough(dial));
  }
  guardInternals();
  syncBuiltinESMExports(); // so \`import { readFileSync } from 'node:fs'\` gets the guarded ones too
  return confinedFetch(isAllowed, globalThis.fetch);
}

module.exports = { BlockedError, confine, isLocalAddress };
