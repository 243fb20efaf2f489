// Measures the transfer page in headless Chromium; run through bench/transfer_page.sh.
import { launchChromium, newContext } from '../scripts/browser/chromium.mjs';
import { request, startShare } from '../scripts/browser/share.mjs';

const renderTargetMs = 30;
const pollTargetBytes = 300;
const rounds = 25;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// A small PNG drawn by Chromium itself.
async function drawPNG(browser) {
  const page = await browser.newPage({ viewport: { width: 200, height: 150 } });
  await page.setContent('<body style="margin:0;background:linear-gradient(#5b4cf0,#30a46c)">');
  const png = await page.screenshot();
  await page.close();
  return png;
}

const session = await startShare();
const browser = await launchChromium();
try {
  const devices = [
    { id: 'bench-device-0001', name: '手机一', kind: 'phone' },
    { id: 'bench-device-0002', name: '平板二', kind: 'tablet' },
  ];
  const png = await drawPNG(browser);
  for (let i = 0; i < 300; i++) {
    const device = devices[i % 2];
    const answer =
      i % 3 === 0
        ? await request(session, `/file?name=photo-${i}.png`, { method: 'POST', body: png, device })
        : await request(session, '/text', {
            method: 'POST',
            body: `第 ${i} 条消息：` + '一段普通长度的文字，'.repeat(1 + (i % 7)),
            device,
          });
    if (answer.status !== 200) throw new Error(`posting message ${i} answered ${answer.status}`);
  }

  const context = await newContext(browser, 'phone');
  // Times each state answer from its parsed JSON to the list's change, and to the end of
  // the frame that shows it.
  await context.addInitScript(() => {
    window.__renders = [];
    const json = Response.prototype.json;
    Response.prototype.json = function () {
      const isState = this.url.includes('/state?');
      return json.call(this).then((doc) => {
        if (!isState || !doc.messages) return doc;
        const start = performance.now();
        const list = document.getElementById('list');
        const observer = new MutationObserver(() => {
          observer.disconnect();
          const script = performance.now() - start;
          requestAnimationFrame(() =>
            setTimeout(() => window.__renders.push({ script, frame: performance.now() - start }), 0),
          );
        });
        observer.observe(list, { childList: true });
        return doc;
      });
    };
  });
  const page = await context.newPage();
  await page.goto(session.url);
  await page.waitForFunction(() => document.querySelectorAll('#list .row').length === 300);
  await page.waitForTimeout(500);

  // The renderer's own busy time (script, style, layout) does not count the waits for a core
  // that a loaded machine adds to wall-clock figures.
  const cdp = await context.newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    const value = (name) => metrics.find((m) => m.name === name)?.value ?? 0;
    return (value('ScriptDuration') + value('RecalcStyleDuration') + value('LayoutDuration')) * 1000;
  };
  const busyBefore = await busy();
  for (let i = 0; i < rounds; i++) {
    const before = await page.evaluate(() => window.__renders.length);
    await request(session, '/text', { method: 'POST', body: `新消息 ${i}`, device: devices[0] });
    await page.waitForFunction((n) => window.__renders.length > n, before, { polling: 50 });
  }
  const busyPerChange = ((await busy()) - busyBefore) / rounds;
  const all = await page.evaluate(() => window.__renders);
  console.log(`transfer_page: first render of 300 messages (100 images): script ${all[0].script.toFixed(1)} ms, ` +
    `to the painted frame ${all[0].frame.toFixed(1)} ms`);
  const renders = all.slice(-rounds);
  const script = median(renders.map((r) => r.script));
  const frame = median(renders.map((r) => r.frame));
  console.log(`transfer_page: render of a state change, ${300 + rounds} messages (100 images): ` +
    `renderer busy ${busyPerChange.toFixed(1)} ms per change (script, style and layout; target < ${renderTargetMs} ms: ` +
    `${busyPerChange < renderTargetMs ? 'met' : 'NOT met'}); wall clock: script ${script.toFixed(1)} ms, ` +
    `to the painted frame ${frame.toFixed(1)} ms (medians of ${rounds})`);

  // Once the posting devices have gone quiet, an up-to-date poll carries presence data only.
  await page.waitForTimeout(11000);
  const sizes = [];
  page.on('response', async (response) => {
    if (!response.url().includes('/state?')) return;
    const body = await response.body();
    if (!body.includes('"messages"')) sizes.push(body.length);
  });
  await page.waitForTimeout(4000);
  const bytes = Math.max(...sizes);
  console.log(`transfer_page: body of an up-to-date poll: ${bytes} bytes ` +
    `(target < ${pollTargetBytes}: ${bytes < pollTargetBytes ? 'met' : 'NOT met'})`);
  await context.close();
} finally {
  await browser.close();
  await session.stop();
}
