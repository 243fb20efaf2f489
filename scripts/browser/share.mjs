// Runs the real `tessarin share` on loopback in a scratch home folder and follows its output.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { once } from 'node:events';

export const tessarin = process.env.TESSARIN;
export const artifactsDir = process.env.TESSARIN_ARTIFACTS_DIR || tmpdir();

// Starts a session sharing `files`; resolves once it has printed its address.
// `args` adds options such as ['--max-mb', '5'].
export async function startShare({ files = [], args = [] } = {}) {
  if (!tessarin) throw new Error('TESSARIN must name the built program');
  const home = mkdtempSync(path.join(tmpdir(), 'tessarin-web-'));
  mkdirSync(path.join(home, '.config'), { recursive: true });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: path.join(home, '.config'),
    XDG_DATA_HOME: path.join(home, '.local/share'),
    XDG_CACHE_HOME: path.join(home, '.cache'),
  };
  delete env.DISPLAY;
  delete env.WAYLAND_DISPLAY;
  delete env.QT_QPA_PLATFORM;
  const child = spawn(tessarin, ['share', '--address', '127.0.0.1', ...args, '--', ...files], {
    env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const lines = [];
  const waiters = [];
  let stderr = '';
  let buffered = '';
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    buffered += chunk;
    let end;
    while ((end = buffered.indexOf('\n')) >= 0) {
      lines.push(buffered.slice(0, end));
      buffered = buffered.slice(end + 1);
    }
    for (const waiter of [...waiters]) waiter();
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => (stderr += chunk));
  const exited = once(child, 'exit');

  // Resolves with the first output line that satisfies `test`, from line `from` on.
  function waitForLine(test, { from = 0, timeout = 15000 } = {}) {
    const matches = typeof test === 'function' ? test : (line) => line.includes(test);
    return new Promise((resolve, reject) => {
      const check = () => {
        const line = lines.slice(from).find(matches);
        if (line === undefined) return;
        finish();
        resolve(line);
      };
      const timer = setTimeout(() => {
        finish();
        reject(new Error(`no output line matching ${test}; output:\n${lines.join('\n')}\n${stderr}`));
      }, timeout);
      const finish = () => {
        clearTimeout(timer);
        waiters.splice(waiters.indexOf(check), 1);
      };
      waiters.push(check);
      check();
    });
  }

  const url = await waitForLine((line) => line.startsWith('http://'));
  return {
    url,
    origin: new URL(url).origin,
    home,
    received: path.join(home, 'Downloads', 'Tessarin'),
    lines,
    waitForLine,
    stderr: () => stderr,
    // Ends the session the way Ctrl+C does: its pages are told for a few seconds more.
    end() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    },
    // Ends the session, leaves at once (a second Ctrl+C) and removes the scratch folder.
    async stop() {
      const running = () => child.exitCode === null && child.signalCode === null;
      if (running()) child.kill('SIGTERM');
      await Promise.race([exited, new Promise((done) => setTimeout(done, 200))]);
      if (running()) child.kill('SIGTERM');
      await exited;
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Another device speaking to the session directly: `path` is below the session's base.
export function request(session, path, { method = 'GET', body, device, headers = {} } = {}) {
  const extra = device
    ? {
        'X-Tessarin-Device': device.id,
        'X-Tessarin-Name': encodeURIComponent(device.name),
        'X-Tessarin-Kind': device.kind || 'desktop',
      }
    : {};
  return fetch(session.url + path, { method, body, headers: { ...extra, ...headers } });
}
