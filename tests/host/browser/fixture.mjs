// The real parts a browser test of the host needs, each started on its own
// free port or folder and stopped again: the demo inventory server, a private
// CUPS scheduler with a cups-pdf queue, a work directory, the host in
// --headless mode and Debian's chromium. Shared with bench/host.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { chromium } from 'playwright-core';

export const CHROMIUM = '/usr/bin/chromium';
export const CHROMIUM_ARGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls instead of sleeping a fixed time; returns the first truthy value.
export async function waitFor(what, probe, timeoutMs = 60000, everyMs = 50) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await sleep(everyMs);
  }
}

export function makeTempDir(prefix) {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// A started program whose standard output is read line by line.
class Child {
  constructor(name, command, args, options) {
    this.name = name;
    this.lines = [];
    this.stderr = '';
    this.exited = null;
    this.process = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
    this.exit = new Promise((resolve) => {
      this.process.on('exit', (code, signal) => resolve((this.exited = { code, signal })));
      this.process.on('error', (error) => resolve((this.exited = { code: null, signal: null, error })));
    });
    readline.createInterface({ input: this.process.stdout }).on('line', (line) => this.lines.push(line));
    this.process.stderr.on('data', (chunk) => {
      this.stderr = (this.stderr + chunk).slice(-20000);
    });
  }

  // The first line of standard output that matches, as the match.
  async firstLine(pattern, timeoutMs = 30000) {
    return waitFor(`${this.name} to report ${pattern}`, () => {
      if (this.exited) {
        throw new Error(`${this.name} ended (${JSON.stringify(this.exited)}) before it reported: ${this.stderr}`);
      }
      for (const line of this.lines) {
        const match = pattern.exec(line);
        if (match) return match;
      }
      return null;
    }, timeoutMs);
  }

  // SIGTERM, then SIGKILL when it does not end in time; the way it ended.
  async stop(timeoutMs = 20000) {
    if (this.exited) return this.exited;
    this.process.kill('SIGTERM');
    const timer = sleep(timeoutMs).then(() => null);
    const ended = await Promise.race([this.exit, timer]);
    if (ended) return ended;
    this.process.kill('SIGKILL');
    await this.exit;
    return { code: null, signal: 'SIGKILL', timedOut: true };
  }
}

// On a free port, or on `port` (the same server back after a test stopped it).
export async function startDemoServer(sourceDir, port = 0) {
  const server = new Child('the demo server',
    path.join(sourceDir, 'tools/tillora-demo-server/tillora-demo-server'), ['--port', String(port)],
    { env: { ...process.env, PYTHONDONTWRITEBYTECODE: '1' } });
  const match = await server.firstLine(/^listening on 127\.0\.0\.1:(\d+)$/);
  server.port = Number(match[1]);
  return server;
}

// A private cupsd (tests/grid/cups_fixture.sh) in a folder of its own: the
// filters run as another user and must reach it, which a folder inside a
// private temporary folder would not allow. Its PDFs land in out/, and the
// documents it accepted stay in spool/ (dNNNNN-001).
export function startCups(sourceDir, queue) {
  const dir = makeTempDir('tillora-cups-');
  const script = path.join(sourceDir, 'tests/grid/cups_fixture.sh');
  const started = spawnSync(script, ['start', dir, queue], { encoding: 'utf8' });
  const stop = () => spawnSync(script, ['stop', dir], { encoding: 'utf8' });
  if (started.status !== 0) {
    stop();
    throw new Error(`cups_fixture.sh start failed: ${started.stderr}`);
  }
  return {
    socket: started.stdout.trim().split('\n').pop(),
    outDir: path.join(dir, 'out'),
    submitted: (job) => path.join(dir, 'spool', `d${String(job).padStart(5, '0')}-001`),
    queue,
    stop,
  };
}

// As scripts/make-workdir.sh prepares one, talking to the demo server's port.
export function prepareWorkDir(sourceDir, binaryDir, workDir, demoPort) {
  const made = spawnSync(path.join(sourceDir, 'scripts/make-workdir.sh'), [binaryDir, workDir],
    { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(`make-workdir.sh failed: ${made.stderr}`);
  const config = path.join(workDir, 'ClientConfig.xml');
  const text = fs.readFileSync(config, 'utf8');
  fs.writeFileSync(config, text.replaceAll('127.0.0.1:18080', `127.0.0.1:${demoPort}`));
}

// tillora --headless; its one line of output is the page's address.
export async function startHost(binaryDir, workDir, env = {}, extraArgs = []) {
  const host = new Child('tillora', path.join(binaryDir, 'bin/tillora'),
    ['--headless', '--workdir', workDir, '--page', 'test', '--port', '0', ...extraArgs],
    { env: { ...process.env, ...env } });
  const match = await host.firstLine(/^(http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/res\/HTML\/104)$/);
  host.url = match[1];
  return host;
}

export async function launchBrowser(profileDir, extraArgs = []) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1024, height: 768 },
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

// The PDFs cups-pdf has finished in `dir` (it names them ...job_N.pdf).
export function finishedPdfs(dir) {
  if (!fs.existsSync(dir)) return [];
  return fs.readdirSync(dir).filter((name) => name.endsWith('.pdf')).map((name) => path.join(dir, name))
    .filter((file) => fs.readFileSync(file, 'latin1').trimEnd().endsWith('%%EOF'));
}

export function pdfText(file) {
  const result = spawnSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
  return result.status === 0 ? result.stdout : '';
}

// The host process serving `workDir` other than `exceptPid`: after a restart
// (function 7/4) the new process is no child of ours, but it is the one
// whose command line names our own work directory.
export function hostServing(workDir, exceptPid = 0) {
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry) || Number(entry) === exceptPid) continue;
    let args;
    let status;
    try {
      args = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      status = fs.readFileSync(`/proc/${entry}/stat`, 'utf8').split(')').pop().trim()[0];
    } catch {
      continue;
    }
    if (args[0].endsWith('/tillora') && args.includes(workDir) && status !== 'Z') return Number(entry);
  }
  return 0;
}

export async function stopPid(pid, timeoutMs = 20000) {
  const gone = () => {
    try {
      return fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(')').pop().trim()[0] === 'Z';
    } catch {
      return true;
    }
  };
  try {
    process.kill(pid, 'SIGTERM');
    await waitFor(`process ${pid} to end`, gone, timeoutMs);
  } catch {
    if (!gone()) process.kill(pid, 'SIGKILL');
  }
}

// Runs every clean-up step, newest first, once, even when one of them fails.
export async function cleanUp(steps) {
  while (steps.length) {
    const step = steps.pop();
    try {
      await step();
    } catch (error) {
      console.error('clean-up:', error.message);
    }
  }
}
