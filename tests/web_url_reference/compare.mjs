// Holds the browser-style URL parser against Node's URL class, which follows the same
// standard: every row the probe prints must give the same href and components in both, or
// fail in both. Rows marked unsupported must be refused by the probe with
// "url_unsupported" whatever Node does.
//   node compare.mjs <web_url_probe>
import { execFileSync } from 'node:child_process';

const probe = process.argv[2];
const lines = execFileSync(probe, { encoding: 'utf8' }).split('\n').filter((line) => line !== '');

function nodeResult(row) {
  let url;
  try {
    url = row.base === null ? new URL(row.input) : new URL(row.input, row.base);
  } catch {
    return { error: 'url' };
  }
  if (row.set_hostname !== null) url.hostname = row.set_hostname;
  const href = url.href;
  const hash = href.indexOf('#');
  const beforeHash = hash < 0 ? href : href.slice(0, hash);
  // "?" and "#" are percent-encoded everywhere before them, so their presence in the href
  // tells an empty query or fragment from none.
  const question = beforeHash.indexOf('?');
  return {
    href,
    scheme: url.protocol.slice(0, -1),
    username: url.username,
    password: url.password,
    host: url.hostname,
    port: url.port === '' ? null : Number(url.port),
    path: url.pathname,
    query: question < 0 ? null : beforeHash.slice(question + 1),
    fragment: hash < 0 ? null : href.slice(hash + 1),
  };
}

const fields = ['href', 'scheme', 'username', 'password', 'host', 'port', 'path', 'query', 'fragment'];
const failures = [];
for (const line of lines) {
  const row = JSON.parse(line);
  const ours = row.result;
  const theirs = nodeResult(row);
  const where = `${row.label}: ${JSON.stringify(row.input)}` + (row.base === null ? '' : ` against ${row.base}`);
  if (row.unsupported) {
    if (ours.error !== 'url_unsupported') failures.push(`${where}: expected url_unsupported, got ${JSON.stringify(ours)}`);
    continue;
  }
  if (ours.error !== undefined || theirs.error !== undefined) {
    if (ours.error !== theirs.error) {
      failures.push(`${where}: ours ${JSON.stringify(ours)}, node ${JSON.stringify(theirs)}`);
    }
    continue;
  }
  for (const field of fields) {
    if (ours[field] !== theirs[field]) {
      failures.push(`${where}: ${field} is ${JSON.stringify(ours[field])}, node gives ${JSON.stringify(theirs[field])}`);
    }
  }
}
if (lines.length === 0) failures.push('the probe printed no rows');
for (const failure of failures) console.error(failure);
console.log(`${lines.length} rows, ${failures.length} differences`);
process.exit(failures.length === 0 ? 0 : 1);
