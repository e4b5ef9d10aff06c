// Runs every test layer in turn and ends with one line: "N passed, N failed".
// Names of layers as arguments (unit, host, page, app) run only those.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';

const out = 'build/test-results';
rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });

const display = ['xvfb-run', '-a', '-s', '-screen 0 1920x1080x24', 'dbus-run-session', '--'];
const totals = { passed: 0, failed: 0 };

function run(name, cmd, args) {
  console.log(`\n== ${name}`);
  const r = spawnSync(cmd, args, { stdio: 'inherit', env: { ...process.env, FORCE_COLOR: '0' } });
  return r.status ?? 1;
}

function vitestLayer(project, wrap = []) {
  const file = join(out, `${project}.json`);
  const files = project === 'app' ? 'tests/app' : `web/tests/${project}`;
  if (!existsSync(files) || !readdirSync(files).some((f) => f.endsWith('.test.ts'))) {
    console.log(`\n== ${project}: no tests`);
    return;
  }
  const [cmd, ...pre] = [...wrap, 'npx'];
  const status = run(`${project} tests`, cmd, [...pre, 'vitest', 'run', '--project', project, '--reporter=default', '--reporter=json', `--outputFile=${file}`]);
  let passed = 0;
  let failed = 0;
  if (existsSync(file)) {
    const r = JSON.parse(readFileSync(file, 'utf8'));
    passed = r.numPassedTests;
    failed = r.numFailedTests + (r.numRuntimeErrorTestSuites ?? 0);
    // A file that failed to load has no tests at all; count it as a failure.
    failed += (r.testResults ?? []).filter((t) => t.status === 'failed' && t.assertionResults.length === 0).length;
  }
  if (status !== 0 && failed === 0) failed = 1;
  console.log(`${project}: ${passed} passed, ${failed} failed`);
  totals.passed += passed;
  totals.failed += failed;
}

function hostLayer() {
  const file = join(out, 'host.xml');
  if (!existsSync('build/CTestTestfile.cmake')) {
    console.log('\n== host: not built');
    totals.failed += 1;
    return;
  }
  const status = run('host tests', display[0], [...display.slice(1), 'ctest', '--test-dir', 'build', '--output-on-failure', '--output-junit', join('..', file)]);
  let passed = 0;
  let failed = 0;
  if (existsSync(file)) {
    const xml = readFileSync(file, 'utf8');
    const m = xml.match(/<testsuite[^>]*\btests="(\d+)"[^>]*\bfailures="(\d+)"/);
    if (m) {
      const skipped = Number(xml.match(/<testsuite[^>]*\bskipped="(\d+)"/)?.[1] ?? 0);
      failed = Number(m[2]);
      passed = Number(m[1]) - failed - skipped;
    }
  }
  if (status !== 0 && failed === 0) failed = 1;
  console.log(`host: ${passed} passed, ${failed} failed`);
  totals.passed += passed;
  totals.failed += failed;
}

const layers = process.argv.slice(2);
const unknown = layers.filter((l) => !['unit', 'host', 'page', 'app'].includes(l));
if (unknown.length) {
  console.error(`unknown layer: ${unknown.join(', ')} (layers: unit, host, page, app)`);
  process.exit(2);
}
const wanted = (layer) => layers.length === 0 || layers.includes(layer);

if (wanted('unit')) vitestLayer('unit');
if (wanted('host')) hostLayer();
if (wanted('page')) vitestLayer('page');
if (wanted('app')) vitestLayer('app', display);

console.log(`\n${totals.passed} passed, ${totals.failed} failed`);
process.exit(totals.failed === 0 ? 0 : 1);
