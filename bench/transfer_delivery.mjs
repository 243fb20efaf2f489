// Message delivery to open pages in headless Chromium; run through bench/transfer_delivery.sh.
// - latency from a device's text being accepted to its row on every open page, p95, target
//   under 100 ms (the pages wait at the computer for changes);
// - idle traffic per page and minute (state requests and bytes received), against pages that
//   poll every 1.5 s the way the page did before it could wait: target no higher.
import { launchChromium, newContext } from '../scripts/browser/chromium.mjs';
import { request, startShare } from '../scripts/browser/share.mjs';

const pages = 4;
const rounds = 40;
const latencyTargetMs = 100;
const idleSeconds = Number(process.env.TRANSFER_IDLE_SECONDS || 30);

function percentile(values, p) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))];
}

// Opens a page that records when each text row first shows; with `poll`, its state requests
// cannot wait (the wait is stripped on the way), so it polls as before.
async function openPage(browser, session, { poll = false } = {}) {
  const context = await newContext(browser, 'phone');
  await context.addInitScript(() => {
    window.__seen = {};
    new MutationObserver(() => {
      for (const bubble of document.querySelectorAll('#list .txt')) {
        const text = bubble.textContent;
        if (!(text in window.__seen)) window.__seen[text] = Date.now();
      }
    }).observe(document, { childList: true, subtree: true, characterData: true });
  });
  const page = await context.newPage();
  const traffic = { requests: 0, bytes: 0 };
  if (poll)
    await page.route('**/state?**', (route) =>
      route.continue({ url: route.request().url().replace('&wait=1', '') }));
  page.on('requestfinished', async (r) => {
    if (!r.url().includes('/state?')) return;
    traffic.requests += 1;
    const sizes = await r.sizes().catch(() => null);
    if (sizes) traffic.bytes += sizes.responseBodySize + sizes.responseHeadersSize +
      sizes.requestHeadersSize;
  });
  await page.goto(session.url);
  await page.waitForFunction(() => /在线 · /.test(presenceText.textContent));
  return { context, page, traffic };
}

const session = await startShare();
const browser = await launchChromium();
try {
  const device = { id: 'bench-sender-0001', name: '发送者', kind: 'phone' };
  const open = [];
  for (let i = 0; i < pages; i++) open.push(await openPage(browser, session));
  await new Promise((done) => setTimeout(done, 1000));

  const latencies = [];
  for (let i = 0; i < rounds; i++) {
    const text = `延迟测试 ${i}`;
    const answer = await request(session, '/text', { method: 'POST', body: text, device });
    const accepted = Date.now();
    if (answer.status !== 200) throw new Error(`posting ${i} answered ${answer.status}`);
    for (const { page } of open) {
      const seen = await page.waitForFunction((t) => window.__seen[t], text, { polling: 10, timeout: 10000 });
      latencies.push((await seen.jsonValue()) - accepted);
    }
    await new Promise((done) => setTimeout(done, 100 + Math.random() * 200));
  }
  const p95 = percentile(latencies, 0.95);
  console.log(`transfer_delivery: a text reaches ${pages} open pages: p50 ${percentile(latencies, 0.5)} ms, ` +
    `p95 ${p95} ms over ${latencies.length} deliveries (target < ${latencyTargetMs} ms: ` +
    `${p95 < latencyTargetMs ? 'met' : 'NOT met'})`);

  // Idle: one waiting page against one polling page, side by side.
  const polling = await openPage(browser, session, { poll: true });
  const waiting = open[0];
  const mark = (t) => ({ requests: t.requests, bytes: t.bytes });
  const before = [mark(waiting.traffic), mark(polling.traffic)];
  await new Promise((done) => setTimeout(done, idleSeconds * 1000));
  const perMinute = (t, b) => ({
    requests: ((t.requests - b.requests) * 60) / idleSeconds,
    bytes: ((t.bytes - b.bytes) * 60) / idleSeconds,
  });
  const w = perMinute(waiting.traffic, before[0]);
  const p = perMinute(polling.traffic, before[1]);
  console.log(`transfer_delivery: idle traffic per page and minute over ${idleSeconds} s: waiting page ` +
    `${w.requests.toFixed(1)} state requests, ${(w.bytes / 1024).toFixed(1)} KiB; polling page ` +
    `${p.requests.toFixed(1)} requests, ${(p.bytes / 1024).toFixed(1)} KiB ` +
    `(target: no higher: ${w.bytes <= p.bytes && w.requests <= p.requests ? 'met' : 'NOT met'})`);
  for (const { context } of [...open, polling]) await context.close();
} finally {
  await browser.close();
  await session.stop();
}
