// The request the application writes on the runner's standard input (runner.cjs): reading it,
// its parts the app gets, and the user's own account entry it carries. os.userInfo() answers from
// that entry, since the sandbox holds no other account and the kernel's confinement refuses
// /etc/passwd.

'use strict';

const fs = require('node:fs');
const os = require('node:os');

// Taken before any app code runs.
const allocSlow = Buffer.allocUnsafeSlow;

const CODES = new Set(['manifest', 'entry', 'timeout', 'policy', 'runtime', 'bad_result', 'unknown']);
const MAX_MESSAGE = 2000;

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);
const isText = (value) => typeof value === 'string';
const cut = (text, length) => (text.length > length ? `${text.slice(0, length)}…` : text);
const messageOf = (error) =>
  cut(String((error instanceof Error ? error.message : String(error)) || 'no message'), MAX_MESSAGE);

// A failure with a code of the result records.
class RunFailure extends Error {
  constructor(code, message) {
    super(message);
    this.name = 'RunFailure';
    this.code = CODES.has(code) ? code : 'runtime';
  }
}

// Read straight from the descriptor: a stream on standard input costs a fifth of Node's start-up.
// The request holds the result key, so it is read into a buffer of its own, never through Node's
// shared pool (which Buffer.from('x').buffer and the like show any app), and cleared once parsed.
async function readInput() {
  let bytes = allocSlow(16 * 1024);
  let length = 0;
  const room = (size) => {
    if (length + size <= bytes.length) return;
    const larger = allocSlow(Math.max(bytes.length * 2, length + size));
    bytes.copy(larger, 0, 0, length);
    bytes.fill(0);
    bytes = larger;
  };
  try {
    for (;;) {
      room(1);
      const got = fs.readSync(0, bytes, length, bytes.length - length, null);
      if (got === 0) break;
      length += got;
    }
  } catch (error) {
    if (error.code !== 'EAGAIN') throw error;
    // A non-blocking descriptor: wait for the rest on a stream.
    for await (const chunk of process.stdin) {
      room(chunk.length);
      chunk.copy(bytes, length);
      length += chunk.length;
      chunk.fill(0);
    }
  }
  try {
    return JSON.parse(bytes.toString('utf8', 0, length));
  } catch (error) {
    throw new RunFailure('runtime', `the request on standard input is not valid JSON: ${messageOf(error)}`);
  } finally {
    bytes.fill(0);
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

const isId = (value) => Number.isInteger(value) && value >= 0;

// The entry from the request, or undefined when it is not one.
function userEntry(value) {
  if (value === null || typeof value !== 'object') return undefined;
  const { username, uid, gid, homedir, shell } = value;
  if (!isText(username) || !isId(uid) || !isId(gid) || !isText(homedir) || !isText(shell)) return undefined;
  return { username, uid, gid, homedir, shell };
}

// From here on os.userInfo() gives `entry` as Node.js gives the user's own, also as buffers.
function answerUserInfo(value) {
  const entry = userEntry(value);
  if (entry === undefined) return;
  os.userInfo = function userInfo(options) {
    const asBuffer = options !== null && typeof options === 'object' && options.encoding === 'buffer';
    const text = (field) => (asBuffer ? Buffer.from(field) : field);
    return Object.assign(Object.create(null), {
      uid: entry.uid,
      gid: entry.gid,
      username: text(entry.username),
      homedir: text(entry.homedir),
      shell: text(entry.shell),
    });
  };
}

module.exports = {
  MAX_MESSAGE, RunFailure, answerUserInfo, cut, isObject, isText, messageOf, readInput, readRequests, textMap,
};
