// The user's own account for the runner script (runner.cjs): os.userInfo() answers from the entry
// the application hands the run, since the sandbox holds no other account and the kernel's
// confinement refuses /etc/passwd.

'use strict';

const os = require('node:os');

const isText = (value) => typeof value === 'string';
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

module.exports = { answerUserInfo };
