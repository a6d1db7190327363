// The runner's network fence on its own, under Node's test runner.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import net from 'node:net';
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
