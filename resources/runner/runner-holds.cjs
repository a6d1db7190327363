// What the file fence (runner-files.cjs) holds beyond single calls of node:fs: Node's module loader,
// watchers, the process's working folder, and recursive listings. Each takes the fence's own parts (`kit`).

'use strict';

const Module = require('node:module');
const path = require('node:path');

const { apply } = Reflect;
const { getPrototypeOf } = Object;
const AsyncGeneratorFunction = getPrototypeOf(async function* generator() {});
// The ES-module loader takes node:fs's functions once, when it loads.
const TAKES_FS = ['internal/modules/esm/resolve', 'internal/modules/esm/load', 'internal/modules/esm/translators'];

function guardBeyond(kit) {
  guardLoader(kit);
  guardWatching(kit);
  guardProcess(kit);
}

// Node's CommonJS loader asks whether a path is a file or a folder, and reads package.json files,
// below node:fs: it takes a stat and a package reader of ours here (Module._stat, _readPackage, the
// ways Node.js offers), which answer a path that lies or leads outside the folder as one that is not
// there, whether it exists or not. A path the app names itself that leads out is refused.
function guardLoader({ pinned, release, fstatSync, deniedError }) {
  const loaded = process.moduleLoadList;
  for (let i = 0; Array.isArray(loaded) && i < TAKES_FS.length; i += 1) {
    if (loaded.includes(`NativeModule ${TAKES_FS[i]}`)) throw deniedError(`an ES-module loader set up before the fence`);
  }
  const { isAbsolute, resolve } = path;
  const { startsWith } = String.prototype;
  const isPathRequest = (request) => typeof request === 'string' && (isAbsolute(request) || request === '.' ||
    request === '..' || apply(startsWith, request, ['./']) || apply(startsWith, request, ['../']));
  // The pinned path, null for one the kernel does not find, or the fence's refusal.
  let refusal;
  const pinnedOrNull = (where) => {
    try {
      return pinned(where, 'follow', 'stat');
    } catch (error) {
      if (error?.code !== 'ERR_ACCESS_DENIED') return null;
      refusal = error;
      return undefined;
    }
  };

  const stat = Module._stat;
  const readPackage = Module._readPackage;
  // Without either, the loader would read past the fence.
  if (typeof stat !== 'function' || typeof readPackage !== 'function') {
    throw deniedError('a module loader the fence cannot hold');
  }
  const ENOENT = -2;
  const guardedStat = function guardedStat(filename) {
    const pin = pinnedOrNull(filename);
    if (pin === undefined) return ENOENT;
    if (pin === null) return typeof filename === 'string' ? ENOENT : apply(stat, this, arguments);
    try {
      return fstatSync(pin.fd).isDirectory() ? 1 : 0;
    } catch {
      return ENOENT;
    } finally {
      release(pin.fd);
    }
  };
  // A folder's package.json that leads out is read as none at all (a path that is no folder).
  const guardedReadPackage = function guardedReadPackage(requestPath) {
    const pin = typeof requestPath === 'string' ? pinnedOrNull(resolve(requestPath, 'package.json')) : null;
    if (pin !== null && pin !== undefined) release(pin.fd);
    return apply(readPackage, this, [pin === undefined ? '/proc/self/fd/-1' : requestPath]);
  };
  // Node.js warns when these are set; the warning would only go to the app's runner log.
  const emitWarning = process.emitWarning;
  process.emitWarning = () => {};
  try {
    Module._stat = guardedStat;
    Module._readPackage = guardedReadPackage;
  } finally {
    process.emitWarning = emitWarning;
  }

  const findPath = Module._findPath;
  Module._findPath = function guardedFindPath(request, paths) {
    if (isPathRequest(request)) {
      const bases = isAbsolute(request) || !Array.isArray(paths) ? [''] : paths;
      for (let i = 0; i < bases.length; i += 1) {
        if (typeof bases[i] !== 'string') continue;
        const where = resolve(bases[i], request);
        const pin = pinnedOrNull(where);
        if (pin === undefined) throw refusal;
        if (pin !== null) release(pin.fd);
      }
    }
    return apply(findPath, this, arguments);
  };
}

// fs.watch holds the inode it was given; fs.watchFile looks at a path again at each interval, so
// it keeps the pinned descriptor until unwatchFile lets the last listener go. A watcher's handle
// starts only on a path the fence handed it: its symbol-keyed start methods, or a handle of the same
// kind made anew, cannot move it elsewhere.
function guardWatching({ fs, pinned, pathOf, syncForm, copied, plain, relabel, release, deniedError }) {
  const { watch, watchFile, unwatchFile } = fs;
  const { resolve } = path;
  const cwd = process.cwd;
  const handed = plain({});
  // The first watcher of each kind shows its handle's prototype, before the app has any.
  const held = new WeakSet();
  const { has, add } = WeakSet.prototype;
  const holdStarts = (handle) => {
    const prototype = handle === null || typeof handle !== 'object' ? null : getPrototypeOf(handle);
    if (prototype === null || typeof prototype.start !== 'function' || apply(has, held, [prototype])) return;
    apply(add, held, [prototype]);
    const start = prototype.start;
    prototype.start = function guardedStart(target) {
      if (typeof target !== 'string' || handed[target] !== true) throw deniedError('moving a watcher');
      delete handed[target];
      return apply(start, this, arguments);
    };
  };
  const handing = (proc, call) => {
    handed[proc] = true;
    try {
      return call();
    } finally {
      delete handed[proc];
    }
  };
  const watchOptions = (given) => {
    if (typeof given === 'string') return plain({ encoding: given });
    if (given === null || typeof given !== 'object') return given;
    const { persistent, recursive, encoding, signal } = given;
    return plain({ persistent, recursive, encoding, signal });
  };
  const notRecursive = (args) => {
    const options = watchOptions(args[1]);
    if (options?.recursive === true) throw deniedError('a recursive fs.watch');
    if (typeof args[1] !== 'function') args[1] = options;
  };
  fs.watch = syncForm(watch, 'follow', 'watch', {
    first: (pin, args) => {
      notRecursive(args);
      const watcher = handing(pin.proc, () => apply(watch, fs, args));
      holdStarts(watcher._handle);
      return watcher;
    },
  });
  const watchPromised = fs.promises.watch;
  if (getPrototypeOf(watchPromised) === AsyncGeneratorFunction) {
    fs.promises.watch = async function* guardedWatch(target) {
      const text = pathOf(target);
      const args = copied(arguments);
      notRecursive(args);
      const pin = pinned(text, 'follow', 'watch');
      args[0] = pin === null ? text : pin.proc;
      if (pin !== null) handed[pin.proc] = true; // its handle starts at the first step
      try {
        yield* apply(watchPromised, this, args);
      } finally {
        if (pin !== null) {
          delete handed[pin.proc];
          release(pin.fd);
        }
      }
    };
  }
  const watched = plain({});
  const keyOf = (text) => (typeof text === 'string' ? resolve(apply(cwd, process, []), text) : undefined);
  fs.watchFile = function guardedWatchFile(target) {
    const args = copied(arguments);
    const text = pathOf(target);
    const key = keyOf(text);
    const pin = pinned(text, 'follow', 'watch');
    if (pin === null) {
      args[0] = text;
      return apply(watchFile, this, args);
    }
    const kept = watched[key];
    if (kept !== undefined) release(pin.fd);
    const entry = kept ?? plain({ fd: pin.fd, proc: pin.proc, watcher: undefined });
    args[0] = entry.proc;
    try {
      entry.watcher = handing(entry.proc, () => apply(watchFile, this, args));
    } catch (error) {
      if (kept === undefined) release(entry.fd);
      throw relabel(error, entry.proc, text);
    }
    holdStarts(entry.watcher._handle);
    watched[key] = entry;
    return entry.watcher;
  };
  fs.unwatchFile = function guardedUnwatchFile(target) {
    const args = copied(arguments);
    const text = pathOf(target);
    const key = keyOf(text);
    const entry = key === undefined ? undefined : watched[key];
    if (entry === undefined) {
      args[0] = text;
      return apply(unwatchFile, this, args);
    }
    args[0] = entry.proc;
    apply(unwatchFile, this, args);
    if (entry.watcher.listenerCount('change') === 0) {
      release(entry.fd);
      delete watched[key];
    }
    return undefined;
  };
}

// process.loadEnvFile is no part of node:fs; a working folder elsewhere would turn every relative
// path into one that leads there. Node's chdir would stop a path at a NUL, where the fence would not.
function guardProcess({ syncForm }) {
  const { loadEnvFile, chdir } = process;
  const { indexOf } = String.prototype;
  if (typeof loadEnvFile === 'function') {
    const guarded = syncForm(loadEnvFile, 'follow', 'open');
    process.loadEnvFile = function guardedLoadEnvFile(file) {
      return apply(guarded, this, [file === undefined || file === null ? '.env' : file]);
    };
  }
  const pinnedChdir = syncForm(chdir, 'directory', 'chdir');
  process.chdir = function guardedChdir(directory) {
    if (typeof directory !== 'string') return apply(chdir, process, arguments); // Node refuses it
    if (apply(indexOf, directory, ['\u0000']) !== -1) {
      throw Object.assign(new TypeError(`The argument 'directory' must be a string without null bytes`), {
        code: 'ERR_INVALID_ARG_VALUE',
      });
    }
    return apply(pinnedChdir, process, [directory]);
  };
}

// readdir's options read once, so what is checked is what Node.js gets. A recursive listing is
// walked here through pinned folders: Node's own would open each folder below by name.
function listing(kit) {
  const { fs, readdirSync, closeSync, openChecked, plain, O_DIRECTORY, O_NOFOLLOW, MAX_LINKS, PATH_MAX } = kit;
  const PROC = '/proc/self/fd/';
  const { join } = path;
  const { concat, byteLength } = Buffer;
  const bufferFrom = Buffer.from;
  const toText = Buffer.prototype.toString;
  const { setPrototypeOf } = Object;
  const optionsOf = (given) => {
    if (typeof given === 'string') return plain({ encoding: given });
    if (given === null || typeof given !== 'object') return given;
    return plain({ encoding: given.encoding, withFileTypes: given.withFileTypes, recursive: given.recursive });
  };
  // The entries of a listing with withFileTypes name the folder as the app did.
  const showAs = (entries, text) => {
    for (let i = 0; i < entries.length; i += 1) {
      entries[i].parentPath = text;
      entries[i].path = text;
    }
    return entries;
  };
  return {
    first: (pin, args, text) => {
      const options = optionsOf(args[1]);
      if (typeof args[1] !== 'function') args[1] = options;
      if (options?.recursive === true) return tree(pin, text, options);
      const entries = apply(readdirSync, fs, args);
      return options?.withFileTypes ? showAs(entries, text) : entries;
    },
  };

  // Breadth first, as Node.js lists: each folder below opened by name in its checked parent, not
  // following a link with withFileTypes (as Node.js does) and following one without it, short of a
  // folder that Node.js would reach through more links than the kernel follows, or whose path it
  // would name grows too long for the kernel. A folder waiting in the queue holds no descriptor: it
  // is opened again, one checked step at a time from the top, when its turn comes.
  function tree(pin, text, options) {
    const { withFileTypes, encoding } = options;
    const found = [];
    const queue = setPrototypeOf([], null);
    queue[0] = plain({ parent: -1, rawName: null, shown: text, relative: '', links: 0 });
    const named = (name) => (encoding === 'buffer' ? name : apply(toText, name, [encoding ?? 'utf8']));
    const raw = plain({ encoding: 'buffer', withFileTypes: true, recursive: false });
    const flags = O_DIRECTORY | (withFileTypes ? O_NOFOLLOW : 0);
    // A step that is no longer a folder (or leads through too many links) is left out, as Node.js
    // leaves out what it cannot list; any other failure is the listing's.
    const gone = (error) => error?.code === 'ENOENT' || error?.code === 'ENOTDIR' || error?.code === 'ELOOP';
    const step = (fd, rawName, shown) => openChecked(concat([bufferFrom(`${PROC}${fd}/`), rawName]), flags, shown).fd;
    const reopen = (i) => {
      const chain = setPrototypeOf([], null);
      for (let at = i; queue[at].parent !== -1; at = queue[at].parent) chain[chain.length] = queue[at];
      let fd = pin.fd;
      try {
        for (let k = chain.length - 1; k >= 0; k -= 1) {
          const next = step(fd, chain[k].rawName, chain[k].shown);
          if (fd !== pin.fd) closeSync(fd);
          fd = next;
        }
      } catch (error) {
        if (fd !== pin.fd) closeSync(fd);
        throw error;
      }
      return fd;
    };
    for (let i = 0; i < queue.length; i += 1) {
      let fd;
      try {
        fd = reopen(i);
      } catch (error) {
        if (gone(error)) continue;
        throw error;
      }
      try {
        list(fd, queue[i], i);
      } finally {
        if (fd !== pin.fd) closeSync(fd);
      }
    }
    return found;

    function list(fd, { shown, relative, links }, i) {
      const entries = readdirSync(`${PROC}${fd}`, raw);
      for (let j = 0; j < entries.length; j += 1) {
        const entry = entries[j];
        const rawName = entry.name;
        const name = named(rawName);
        const below = relative === '' ? name : join(relative, name);
        if (withFileTypes) {
          entry.name = name;
          entry.parentPath = shown;
          entry.path = shown;
          found[found.length] = entry;
        } else {
          found[found.length] = below;
        }
        const isLink = entry.isSymbolicLink();
        if (!entry.isDirectory() && (withFileTypes || !isLink)) continue;
        const shownBelow = join(shown, name);
        const linksBelow = links + (isLink ? 1 : 0);
        if (byteLength(shownBelow) >= PATH_MAX || linksBelow > MAX_LINKS) continue;
        if (isLink) {
          // Listed only when it leads to a folder, as Node.js decides.
          try {
            closeSync(step(fd, rawName, shownBelow));
          } catch (error) {
            if (gone(error)) continue;
            throw error;
          }
        }
        queue[queue.length] = plain({ parent: i, rawName, shown: shownBelow, relative: below, links: linksBelow });
      }
    }
  }
}

module.exports = { guardBeyond, listing };
