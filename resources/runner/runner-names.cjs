// Name look-ups and DNS resolvers under the runner's fence (runner-fence.cjs): an allowed host is
// looked up as plain Node.js looks it up, every other name is refused, and a resolver can always be
// made, so that libraries which build one (gRPC, DNS caches) run and fall back as they do elsewhere.

'use strict';

const net = require('node:net');
const util = require('node:util');

const { apply } = Reflect;

const QUERIES = ['resolve', 'resolve4', 'resolve6', 'resolveAny', 'resolveCaa', 'resolveCname', 'resolveMx',
  'resolveNaptr', 'resolveNs', 'resolvePtr', 'resolveSoa', 'resolveSrv', 'resolveTxt', 'reverse'];

// Node's error for a look-up that found nothing, or whose name server did not answer.
function lookupError(code, host) {
  const errno = { ENOTFOUND: -3008, EAI_AGAIN: -3001 }[code];
  return Object.assign(new Error(`getaddrinfo ${code} ${host}`), { errno, code, syscall: 'getaddrinfo', hostname: host });
}

// The options of dns.lookup as Node reads them: a family number, or { family, all, order, verbatim }.
function lookupOptions(options, defaultOrder) {
  const given = typeof options === 'number' ? { family: options } : (options ?? {});
  const family = { IPv4: 4, IPv6: 6 }[given.family] ?? (Number(given.family) || 0);
  let order = given.order;
  if (order === undefined) order = given.verbatim === undefined ? defaultOrder() : given.verbatim ? 'verbatim' : 'ipv4first';
  return { family, all: given.all === true, order };
}

// `entries` ({ address, family }, in the resolver's order) as Node hands them on for `options`.
function pickAnswer(entries, options) {
  const chosen = entries.filter((entry) => options.family === 0 || entry.family === options.family);
  if (options.order === 'ipv4first') chosen.sort((a, b) => a.family - b.family);
  if (options.order === 'ipv6first') chosen.sort((a, b) => b.family - a.family);
  return chosen;
}

// The proxy's answer to "lookup <host>": "ok <address> <4|6> ..." or "error <code> <text>".
function parseLookupAnswer(line, host, refused) {
  const words = line.split(' ');
  if (words[0] === 'ok' && words.length >= 3 && words.length % 2 === 1) {
    const entries = [];
    for (let index = 1; index < words.length; index += 2) {
      entries.push({ address: words[index], family: Number(words[index + 1]) });
    }
    return { entries };
  }
  const [, code = 'EPROXY', text = ''] = /^error (\S+) ?(.*)$/.exec(line) ?? [];
  if (code === 'blocked' || code === 'local') return { error: refused(host, code === 'local') };
  if (code === 'ENOTFOUND' || code === 'EAI_AGAIN') return { error: lookupError(code, host) };
  return { error: Object.assign(new Error(text || `getaddrinfo ${code} ${host}`), { code, hostname: host }) };
}

// Asks the run's proxy for the addresses of `host`, on a connection of its own made by `dial`.
function askProxy(dial, host, refused, done) {
  const socket = dial();
  let reply = '';
  let answered = false;
  const answer = (error, entries) => {
    if (answered) return;
    answered = true;
    socket.destroy();
    done(error, entries);
  };
  socket.setEncoding('utf8');
  socket.on('data', (chunk) => {
    reply += chunk;
    const end = reply.indexOf('\n');
    if (end < 0) {
      if (reply.length > 65536) answer(new Error('the network proxy gave no answer'));
      return;
    }
    const { error, entries } = parseLookupAnswer(reply.slice(0, end), host, refused);
    answer(error, entries);
  });
  socket.once('error', (error) => answer(error));
  socket.once('close', () => answer(lookupError('EAI_AGAIN', host)));
  socket.write(`lookup ${host}\n`);
}

// dns.lookup's callback form and its util.promisify form, over `resolve(host, done(error, entries))`.
function callbackLookup(resolve, defaultOrder) {
  const lookup = function lookup(host, options, callback) {
    if (typeof options === 'function') [options, callback] = [{}, options];
    const wanted = lookupOptions(options, defaultOrder);
    resolve(host, (error, entries) => {
      const chosen = error ? [] : pickAnswer(entries, wanted);
      if (error || chosen.length === 0) return callback(error ?? lookupError('ENOTFOUND', host));
      return wanted.all ? callback(null, chosen) : callback(null, chosen[0].address, chosen[0].family);
    });
  };
  return lookup;
}

// As util.promisify reads Node's own dns.lookup: { address, family }, or the list with `all`.
function promisified(lookup) {
  return (host, options) =>
    new Promise((resolve, reject) => {
      lookup(host, options, (error, address, family) => {
        if (error) reject(error);
        else resolve(Array.isArray(address) ? address : { address, family });
      });
    });
}

// A resolver that can be made and queried, though only for allowed names. Its servers stay the
// system's: setServers is kept for getServers alone, so a query reaches no server the app chose.
function guardedResolver(Original, isAllowed, refuseQuery, remember, promises) {
  class Resolver extends Original {
    #servers;
    constructor(options) {
      super(options);
      this.#servers = super.getServers();
    }
    getServers() {
      return [...this.#servers];
    }
    setServers(servers) {
      if (!Array.isArray(servers)) throw Object.assign(new TypeError('The "servers" argument must be an instance of Array'), { code: 'ERR_INVALID_ARG_TYPE' });
      this.#servers = servers.map(String);
    }
    setLocalAddress() {}
  }
  for (const name of QUERIES) {
    const query = Original.prototype[name];
    if (typeof query !== 'function') continue;
    // The addresses of resolve4 and resolve6, as a look-up's, are then reached by the name.
    const heard = name === 'resolve4' || name === 'resolve6' ? remember : undefined;
    Resolver.prototype[name] = function guardedQuery(host, ...rest) {
      if (isAllowed(host)) {
        if (heard === undefined) return apply(query, this, [host, ...rest]);
        const note = (records) => heard(host, records.map((record) => ({ address: record?.address ?? record })));
        if (promises) {
          return apply(query, this, [host, ...rest]).then((records) => {
            note(records);
            return records;
          });
        }
        const last = rest.length - 1;
        if (typeof rest[last] === 'function') {
          const callback = rest[last];
          rest[last] = (error, records, ...more) => {
            if (!error) note(records);
            callback(error, records, ...more);
          };
        }
        return apply(query, this, [host, ...rest]);
      }
      let refusal;
      try {
        refuseQuery(host, name);
      } catch (error) {
        refusal = error;
      }
      if (promises) return Promise.reject(refusal);
      const callback = rest.findLast((argument) => typeof argument === 'function');
      if (callback === undefined) throw refusal;
      process.nextTick(callback, refusal);
      return undefined;
    };
  }
  return Resolver;
}

// Sets node:dns up for the allowed hosts. `dial`, where the run has a proxy, opens a connection to
// it, which looks names up; elsewhere the system's own look-up answers. `remember(host, entries)` hears every
// answer; `refuse(host, method, kind)` throws the fence's reported refusal; `refusedLookup(host,
// local)` makes the one the proxy answered.
function guardNames({ isAllowed, normaliseHost, refuse, refusedLookup, remember, dial }) {
  const dns = require('node:dns');
  const original = { lookup: dns.lookup, promise: dns.promises.lookup };
  const defaultOrder = () => dns.getDefaultResultOrder?.() ?? 'verbatim';
  // An address is answered without asking anyone, and without the proxy the system's own look-up
  // answers a name: Node's own lookup then, with the app's options as given.
  const lookup = function lookup(host, options, callback) {
    if (typeof options === 'function') [options, callback] = [undefined, options];
    if (typeof callback !== 'function') return apply(original.lookup, dns, [host, options, callback]); // Node's own error
    const heard = (...values) => {
      if (!values[0]) remember(host, Array.isArray(values[1]) ? values[1] : [{ address: values[1], family: values[2] }]);
      callback(...values);
    };
    if (net.isIP(host) || dial === undefined) return apply(original.lookup, dns, [host, options ?? {}, heard]);
    return asked(host, options, heard);
  };
  const asked = callbackLookup((host, done) => askProxy(dial, normaliseHost(host), refusedLookup, done), defaultOrder);
  const guard = (inner, own) =>
    function lookup(host, ...rest) {
      if (isAllowed(host)) return apply(inner, this, [host, ...rest]);
      // An address asks no one (node:dgram looks each one up): answered as Node's own, not remembered.
      if (net.isIP(host)) return apply(own, this, [host, ...rest]);
      return refuse(typeof host === 'string' ? normaliseHost(host) : 'dns', 'DNS');
    };
  dns.lookup = guard(lookup, original.lookup);
  const asPromise = promisified(lookup);
  const ownPromise = (...args) => apply(original.promise, dns.promises, args);
  Object.defineProperty(dns.lookup, util.promisify.custom, { value: guard(asPromise, ownPromise), configurable: true });
  dns.promises.lookup = guard(asPromise, ownPromise);

  const refuseQuery = (host, name) =>
    typeof host === 'string' ? refuse(normaliseHost(host), 'DNS') : refuse('dns', 'DNS', `DNS ${name}`);
  for (const [api, promises] of [[dns, false], [dns.promises, true]]) {
    const Resolver = guardedResolver(api.Resolver, isAllowed, refuseQuery, remember, promises);
    api.Resolver = Resolver;
    const shared = new Resolver();
    for (const name of QUERIES) {
      if (typeof api[name] === 'function') api[name] = (...args) => shared[name](...args);
    }
    for (const name of ['lookupService', 'setServers']) {
      if (typeof api[name] === 'function') {
        api[name] = function refused(host) {
          return refuse(name === 'setServers' || typeof host !== 'string' ? 'dns' : normaliseHost(host), 'DNS', `DNS ${name}`);
        };
      }
    }
  }
  return (host, options, callback) => apply(original.lookup, dns, [host, options, callback]);
}

module.exports = { guardNames, parseLookupAnswer, pickAnswer, lookupOptions };
