// The file fence of the runner script (runner.cjs) without the sandbox: a call that opens, lists or
// looks at a path in the app's folder reaches only what lies inside it as the kernel resolves the
// path, links and `..` after them included.
//
// Node's permission model judges a path as text (`top/..` drops out before any link is followed)
// and follows links from there. So each path in the folder is walked here, one stretch between two
// `..` at a time: each stretch is opened (O_PATH: nothing is read) and its descriptor's
// /proc/self/fd/N link shows where the kernel really went, which must lie inside the folder; a `..`
// is taken only below the folder's top. The call then gets /proc/self/fd/N in place of the app's
// path: the kernel resolves it to the very file checked, so a link swapped in meanwhile changes
// nothing. The model grants /proc/self/fd/ for that, so paths there are judged the same way: the
// descriptor named must be a file of the folder. A path outside the folder is refused here too, so
// that neither Node's model (which lets `/` be looked at) nor the answers tell what lies outside.

'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { guardBeyond, listing } = require('./runner-holds.cjs');

const { apply } = Reflect;
const PROC = '/proc/self/fd/';
const O_PATH = 0o10000000; // not in fs.constants; the same on x86-64 and arm64
const NOT_A_PATH = Object.freeze({}); // what node:fs refuses as a path, as it refuses the app's value

// Every guard takes what it calls now, before any app code runs: an app that replaces fs.openSync,
// String.prototype.split or Array.prototype[Symbol.iterator] later changes nothing here.
function guardFiles(folder, deniedError) {
  const { openSync, closeSync, readlinkSync, readdirSync, readFileSync, fstatSync } = fs;
  const { O_DIRECTORY, O_NOFOLLOW, O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND } = fs.constants;
  const WRITES = O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND;
  const { resolve, isAbsolute, join } = path;
  const { split, indexOf, startsWith } = String.prototype;
  const { join: joinArray, slice } = Array.prototype;
  const { isUint8Array } = require('node:util').types;
  const { fileURLToPath } = require('node:url');
  const Decoder = TextDecoder;
  const decode = TextDecoder.prototype.decode;
  let utf8; // made at the first path in bytes
  const { getPrototypeOf, setPrototypeOf, getOwnPropertySymbols } = Object;
  const bufferFrom = Buffer.from;
  const toText = Buffer.prototype.toString;
  const { concat, byteLength } = Buffer;
  const PATH_MAX = 4096;
  const MAX_LINKS = 40; // the kernel's, past which a path fails with ELOOP
  const BlobOf = Blob;
  const PromiseOf = Promise;
  const nextTick = process.nextTick;
  const cwd = process.cwd;
  const AsyncGeneratorFunction = getPrototypeOf(async function* generator() {});
  const { readFile } = fs;
  const readFilePromised = fs.promises.readFile;

  const named = resolve(folder);
  const root = fs.realpathSync.native(named);
  const within = (base, target) => target === base || apply(startsWith, target, [base === '/' ? '/' : `${base}/`]);
  const stepsOf = (text) => {
    const all = apply(split, text, ['/']);
    const steps = setPrototypeOf([], null);
    for (let i = 0; i < all.length; i += 1) if (all[i] !== '') steps[steps.length] = all[i];
    return steps;
  };
  const rootSteps = stepsOf(root);
  const namedSteps = stepsOf(named);
  const procSteps = stepsOf(PROC);
  const plain = (object) => setPrototypeOf(object, null);
  const copied = (args) => {
    const copy = setPrototypeOf([], null);
    for (let i = 0; i < args.length; i += 1) copy[i] = args[i];
    return copy;
  };
  const replaced = (text, from, to) => apply(joinArray, apply(split, text, [from]), [to]);

  // The descriptors the guard holds for calls still running: the app may not close them, lest a
  // descriptor the guard opens next take the number while a call waits to open /proc/self/fd/N.
  const held = plain({});
  const hold = (fd) => {
    held[fd] = (held[fd] ?? 0) + 1;
  };
  const release = (fd) => {
    held[fd] -= 1;
    if (held[fd] === 0) delete held[fd];
    closeSync(fd);
  };

  const outside = (text) => deniedError(`a link out of the app's folder (${text})`);
  const climbing = (text) => deniedError(`a path out of the app's folder (${text})`);

  // The path in whatever form node:fs takes one (a string, a Uint8Array, a URL or anything that
  // looks like one to Node.js), read from the app's value once: the text checked is the text the
  // call gets, whatever a getter or the bytes of a buffer say afterwards. A number is a descriptor.
  const pathOf = (given) => {
    if (typeof given === 'string') return given;
    if (isUint8Array(given)) {
      try {
        utf8 ??= new Decoder('utf-8', { fatal: true, ignoreBOM: true });
        return apply(decode, utf8, [given]);
      } catch {
        throw deniedError('a path that is not UTF-8');
      }
    }
    if (given === null || (typeof given !== 'object' && typeof given !== 'function')) return given;
    // As Node's own test of a URL (href, protocol, and neither auth nor path), one read each.
    const href = given.href;
    const protocol = href ? given.protocol : undefined;
    if (!protocol || given.auth !== undefined || given.path !== undefined) return NOT_A_PATH;
    return fileURLToPath({ href, protocol, hostname: given.hostname, pathname: given.pathname });
  };

  // Opens `where` without reading it and checks where the descriptor really leads.
  const openChecked = (where, flags, text) => {
    const fd = openSync(where, flags | O_PATH);
    let real;
    try {
      real = readlinkSync(`${PROC}${fd}`);
    } catch {
      closeSync(fd);
      throw deniedError(`a path in the app's folder without /proc/self/fd (${text})`);
    }
    if (!within(root, real)) {
      closeSync(fd);
      throw outside(text);
    }
    return plain({ fd, real });
  };

  // Whether the kernel, walking `stretch` from the folder's descriptor `fd` (its top when null),
  // left the folder before it failed: each step opened without following it, and a link's text
  // walked in its place, as the kernel walks it. Nothing outside is opened.
  const failsOutside = (fd, stretch) => {
    const opened = setPrototypeOf([], null);
    const open = (where, flags) => {
      const next = openSync(where, flags | O_PATH);
      opened[opened.length] = next;
      return next;
    };
    try {
      let current = fd ?? open(root, O_DIRECTORY);
      let steps = stepsOf(stretch);
      let links = 0;
      for (let i = 0; i < steps.length; i += 1) {
        const step = steps[i];
        if (step === '.') continue;
        if (step === '..') {
          if (readlinkSync(`${PROC}${current}`) === root) return true;
          current = open(`${PROC}${current}/..`, O_DIRECTORY);
          continue;
        }
        let next;
        try {
          next = open(`${PROC}${current}/${step}`, O_NOFOLLOW);
        } catch {
          return false; // it failed here, inside
        }
        if (!fstatSync(next).isSymbolicLink()) {
          current = next;
          continue;
        }
        links += 1;
        if (links > MAX_LINKS) return false;
        const target = readlinkSync(`${PROC}${current}/${step}`);
        let targetSteps = stepsOf(target);
        if (isAbsolute(target)) {
          let from = after(targetSteps, rootSteps);
          if (from < 0) from = after(targetSteps, namedSteps);
          if (from < 0) return true;
          targetSteps = apply(slice, targetSteps, [from]);
          current = open(root, O_DIRECTORY);
        }
        const rest = setPrototypeOf([], null);
        for (let j = 0; j < targetSteps.length; j += 1) rest[rest.length] = targetSteps[j];
        for (let j = i + 1; j < steps.length; j += 1) rest[rest.length] = steps[j];
        steps = rest;
        i = -1;
      }
      return false;
    } catch {
      return false;
    } finally {
      for (let i = 0; i < opened.length; i += 1) closeSync(opened[i]);
    }
  };

  // Where `steps` (from `at`) lead from `start` (the folder when null): opened one stretch between
  // two `..` at a time, each checked, a `..` only below the folder's top; `last` adds to the flags
  // of the final stretch. The descriptor returned is ours to close.
  const walk = (start, steps, at, end, last, text) => {
    let current = start;
    let stretch = '';
    const base = () => (current === null ? root : `${PROC}${current.fd}`);
    const move = (where, flags) => {
      let next;
      try {
        next = openChecked(where, flags, text);
      } catch (error) {
        // A failure met outside the folder says whether something exists there: refused as any path out.
        if (error?.code !== 'ERR_ACCESS_DENIED' && failsOutside(current === null ? null : current.fd, stretch)) {
          throw outside(text);
        }
        throw error;
      }
      if (current !== null) closeSync(current.fd);
      current = next;
    };
    try {
      for (let i = at; i < end; i += 1) {
        const step = steps[i];
        if (step !== '..') {
          stretch = stretch === '' ? step : `${stretch}/${step}`;
          continue;
        }
        if (stretch !== '') move(`${base()}/${stretch}`, O_DIRECTORY);
        stretch = '';
        if (current === null || current.real === root) throw climbing(text);
        move(`${base()}/..`, O_DIRECTORY);
      }
      if (stretch !== '' || current === null) move(stretch === '' ? root : `${base()}/${stretch}`, last);
      return current;
    } catch (error) {
      if (current !== null) closeSync(current.fd);
      throw error;
    }
  };

  // The index in `steps` after `base`'s own, or -1 when they do not start with exactly those ('.'
  // and empty steps aside: a `..` there would leave the folder and come back).
  const after = (steps, base) => {
    let at = 0;
    for (let i = 0; i < base.length; i += 1) {
      while (at < steps.length && (steps[at] === '' || steps[at] === '.')) at += 1;
      if (at === steps.length || steps[at] !== base[i]) return -1;
      at += 1;
    }
    return at;
  };

  let errorMap;
  // A failure of the walk as node:fs words one of the call itself.
  const systemError = (caught, syscall, text) => {
    if (caught === null || typeof caught !== 'object' || typeof caught.errno !== 'number') return caught;
    errorMap ??= require('node:util').getSystemErrorMap();
    const description = errorMap.get(caught.errno)?.[1] ?? 'unknown error';
    const error = new Error(`${caught.code}: ${description}, ${syscall} '${text}'`);
    error.errno = caught.errno;
    error.code = caught.code;
    error.syscall = syscall;
    error.path = text;
    return error;
  };
  const relabel = (error, proc, text) => {
    if (error === null || typeof error !== 'object' || error.path !== proc) return error;
    error.path = text;
    if (typeof error.message === 'string') error.message = replaced(error.message, `'${proc}'`, `'${text}'`);
    return error;
  };

  // The app's path pinned: { fd, real, proc }, `proc` the path the call gets in its place; null for
  // what Node.js refuses as a path itself. A path outside the folder and /proc/self/fd/ is refused.
  // `how` is 'follow', 'parent' (the last step not followed: lstat, readlink) or 'directory'.
  const pinned = (text, how, syscall) => {
    // Node refuses these itself: a NUL, an empty path (ENOENT), what is not a path.
    if (typeof text !== 'string' || text === '' || apply(indexOf, text, ['\u0000']) !== -1) return null;
    const absolute = isAbsolute(text) ? text : `${apply(cwd, process, [])}/${text}`;
    const normal = resolve(absolute);
    const steps = apply(split, absolute, ['/']);
    let start = null;
    let at;
    try {
      if (within(root, normal) || within(named, normal)) {
        at = after(steps, rootSteps);
        if (at < 0) at = after(steps, namedSteps);
        if (at < 0) throw climbing(text);
      } else if (within('/proc/self/fd', normal)) {
        // The descriptor named must be one of a file or folder inside.
        at = after(steps, procSteps);
        if (at < 0 || at >= steps.length) throw outside(text);
        start = openChecked(`${PROC}${steps[at]}`, 0, text);
        at += 1;
      } else {
        throw climbing(text); // outside as text: the same answer whether it exists or not
      }
      let end = steps.length;
      const last = steps[end - 1];
      const parent = how === 'parent' && end > at && last !== '' && last !== '.' && last !== '..';
      if (parent) end -= 1;
      const pin = walk(start, steps, at, end, how === 'directory' || parent ? O_DIRECTORY : 0, text);
      // Not following the last step of a folder's own path: the folder itself, not the
      // descriptor's link (a descriptor the app named stays what it named).
      const itself = how === 'parent' && !parent && (start === null || at < steps.length) ? '/.' : '';
      pin.proc = parent ? `${PROC}${pin.fd}/${last}` : `${PROC}${pin.fd}${itself}`;
      hold(pin.fd);
      return pin;
    } catch (error) {
      throw error?.code === 'ERR_ACCESS_DENIED' ? error : systemError(error, syscall, text);
    }
  };

  // The three forms of a call: each gets the pinned path in place of the app's, and closes the
  // descriptor once the call is done. `first(pin, args, text)`, when given, answers in its place
  // (at once, in every form); `missing(args, error)` answers a walk that failed in the kernel.
  const syncForm = (original, how, syscall, { first, missing } = {}) =>
    function guarded() {
      const args = copied(arguments);
      const text = pathOf(args[0]);
      let pin;
      try {
        pin = pinned(text, how, syscall);
      } catch (error) {
        if (missing !== undefined && error?.code !== 'ERR_ACCESS_DENIED') return missing(args, error);
        throw error;
      }
      args[0] = pin === null ? text : pin.proc;
      if (pin === null) return apply(original, this, args);
      try {
        return first === undefined ? apply(original, this, args) : first(pin, args, text);
      } catch (error) {
        throw relabel(error, pin.proc, text);
      } finally {
        release(pin.fd);
      }
    };

  const callbackForm = (original, how, syscall, { first } = {}) =>
    function guarded() {
      const args = copied(arguments);
      let at = 1;
      while (at < args.length && typeof args[at] !== 'function') at += 1;
      const callback = args[at];
      // Node.js refuses a call without its callback before it looks at the path.
      if (typeof callback !== 'function') return apply(original, this, args);
      let text;
      let pin;
      try {
        text = pathOf(args[0]);
        pin = pinned(text, how, syscall);
      } catch (error) {
        return void apply(nextTick, process, [callback, error]);
      }
      args[0] = pin === null ? text : pin.proc;
      if (pin === null) return apply(original, this, args);
      if (first !== undefined) {
        let answer;
        try {
          answer = [callback, null, first(pin, args, text)];
        } catch (error) {
          answer = [callback, relabel(error, pin.proc, text)];
        } finally {
          release(pin.fd);
        }
        return void apply(nextTick, process, answer);
      }
      args[at] = function done(error) {
        release(pin.fd);
        if (error) return apply(callback, this, [relabel(error, pin.proc, text)]);
        return apply(callback, this, arguments);
      };
      try {
        return apply(original, this, args);
      } catch (error) {
        release(pin.fd);
        throw relabel(error, pin.proc, text);
      }
    };

  const promiseForm = (original, how, syscall, { first } = {}) =>
    async function guarded() {
      const args = copied(arguments);
      const text = pathOf(args[0]);
      // readFile also takes a FileHandle, which names no path: it is read by its descriptor.
      if (text === NOT_A_PATH && original === readFilePromised && typeof args[0]?.fd === 'number') {
        const fd = args[0].fd;
        const done = (ok, fail) => (error, data) => (error ? fail(error) : ok(data));
        return new PromiseOf((ok, fail) => apply(readFile, fs, [fd, args[1], done(ok, fail)]));
      }
      const pin = pinned(text, how, syscall);
      args[0] = pin === null ? text : pin.proc;
      if (pin === null) return apply(original, this, args);
      try {
        return first === undefined ? await apply(original, this, args) : first(pin, args, text);
      } catch (error) {
        throw relabel(error, pin.proc, text);
      } finally {
        release(pin.fd);
      }
    };

  // Each call in its three forms, where Node.js has them; `extra` per form.
  const guard = (name, how, syscall, extra = {}) => {
    const forms = [
      [fs, `${name}Sync`, syncForm, extra.sync],
      [fs, name, callbackForm, extra.callback],
      [fs.promises, name, promiseForm, extra.promise],
    ];
    for (let i = 0; i < forms.length; i += 1) {
      const [api, key, form, options] = forms[i];
      const original = api[key];
      if (typeof original === 'function') api[key] = form(original, how, syscall, { ...extra.all, ...options });
    }
  };

  guard('access', 'follow', 'access');
  guard('readFile', 'follow', 'open');
  guard('copyFile', 'follow', 'copyfile');
  guard('cp', 'follow', 'cp');
  guard('statfs', 'follow', 'statfs');
  // statSync and lstatSync answer undefined for a missing path when asked to.
  const quietly = (args, error) => {
    if (args[1]?.throwIfNoEntry === false && (error?.code === 'ENOENT' || error?.code === 'ENOTDIR')) return undefined;
    throw error;
  };
  guard('stat', 'follow', 'stat', { sync: { missing: quietly } });
  guard('lstat', 'parent', 'lstat', { sync: { missing: quietly } });
  guard('readlink', 'parent', 'readlink');
  guard('readdir', 'follow', 'scandir', {
    all: listing(plain({ fs, readdirSync, closeSync, openChecked, plain, O_DIRECTORY, O_NOFOLLOW, MAX_LINKS, PATH_MAX })),
  });
  guard('opendir', 'follow', 'opendir', { all: directory() });
  if (typeof fs.openAsBlob === 'function') {
    fs.openAsBlob = promiseForm(fs.openAsBlob, 'follow', 'open', { first: readAsBlob });
  }
  // existsSync answers false for what it cannot reach or may not, and never throws, as Node's own.
  const { existsSync, close } = fs;
  const exists = syncForm(existsSync, 'follow', 'access', { first: () => true, missing: () => false });
  fs.existsSync = function guardedExistsSync() {
    try {
      return apply(exists, this, arguments) === true;
    } catch {
      return false;
    }
  };

  // A descriptor the guard holds is not the app's to close: refused as one that is not open.
  const notOpen = () => Object.assign(new Error('EBADF: bad file descriptor, close'), {
    errno: -9, code: 'EBADF', syscall: 'close' });
  const isHeld = (fd) => typeof fd === 'number' && held[fd] !== undefined;
  fs.closeSync = function guardedCloseSync(fd) {
    if (isHeld(fd)) throw notOpen();
    return apply(closeSync, this, arguments);
  };
  fs.close = function guardedClose(fd, callback) {
    if (!isHeld(fd)) return apply(close, this, arguments);
    if (typeof callback !== 'function') throw notOpen();
    return void apply(nextTick, process, [callback, notOpen()]);
  };

  // The path the kernel resolves is the answer: the pinned descriptor's link, in the encoding asked.
  const realpathOf = (pin, args) => {
    const given = args[1];
    const encoding = typeof given === 'string' ? given : typeof given === 'object' ? given?.encoding : undefined;
    if (encoding === 'buffer') return bufferFrom(pin.real);
    if (encoding === undefined || encoding === null || encoding === 'utf8' || encoding === 'utf-8') return pin.real;
    return apply(toText, bufferFrom(pin.real), [encoding]);
  };
  const realpath = { all: { first: realpathOf } };
  const { realpath: realpathCallback, realpathSync } = fs;
  guard('realpath', 'follow', 'realpath', realpath);
  fs.realpathSync.native = syncForm(realpathSync.native, 'follow', 'realpath', realpath.all);
  fs.realpath.native = callbackForm(realpathCallback.native, 'follow', 'realpath', realpath.all);

  // A read-only open is pinned and returns a descriptor of the file checked (O_NOFOLLOW: of the
  // folder it is in); any other is the permission model's, which allows no writes.
  const isReadOnly = (flags) =>
    flags === undefined || flags === null || flags === 'r' || flags === 'rs' || flags === 'sr' ||
    (typeof flags === 'number' && (flags & WRITES) === 0);
  for (const [api, key, form] of [
    [fs, 'openSync', syncForm],
    [fs, 'open', callbackForm],
    [fs.promises, 'open', promiseForm],
  ]) {
    const original = api[key];
    const follow = form(original, 'follow', 'open');
    const parent = form(original, 'parent', 'open');
    api[key] = function guardedOpen(target, flags) {
      if (typeof flags !== 'function' && !isReadOnly(flags)) return apply(original, this, arguments);
      return apply(typeof flags === 'number' && (flags & O_NOFOLLOW) !== 0 ? parent : follow, this, arguments);
    };
  }

  guardBeyond(plain({
    fs, pinned, pathOf, syncForm, copied, plain, relabel, release, deniedError, fstatSync, openChecked, NOT_A_PATH,
  }));
  // Matching names walks the folder by name; there is no pinned form of it.
  for (const [api, key] of [
    [fs, 'glob'],
    [fs, 'globSync'],
    [fs.promises, 'glob'],
  ]) {
    if (typeof api[key] === 'function') api[key] = () => {
      throw deniedError('fs.glob');
    };
  }

  // A Dir reads its own descriptor; it shows the app's path. A recursive one would open each folder
  // below by name.
  function directory() {
    const openDir = fs.opendirSync;
    let pathKey;
    return {
      first: (pin, args, text) => {
        const given = args[1];
        const options = given === null || typeof given !== 'object' ? given : plain({
          encoding: given.encoding, bufferSize: given.bufferSize, recursive: given.recursive });
        if (options?.recursive === true) throw deniedError('a recursive fs.opendir');
        if (typeof args[1] !== 'function') args[1] = options;
        const dir = apply(openDir, fs, args);
        pathKey ??= findSymbol(dir, 'kDirPath');
        if (pathKey !== undefined) dir[pathKey] = text;
        return dir;
      },
    };
  }
  function findSymbol(object, description) {
    const symbols = getOwnPropertySymbols(object);
    for (let i = 0; i < symbols.length; i += 1) if (symbols[i].description === description) return symbols[i];
    return undefined;
  }

  // A Blob of the file as it is now: Node's own would read the path again when it is read.
  function readAsBlob(pin, args) {
    return new BlobOf([readFileSync(pin.proc)], { type: args[1]?.type });
  }

}

module.exports = { guardFiles };
