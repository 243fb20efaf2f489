// Files through the transfer page in a real Chromium against `tessarin share`: files the
// computer shares, uploads (a few at a time, the rest waiting), the size limit, and retries
// of images and copies the computer refused under load.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, newContext } from '../../scripts/browser/chromium.mjs';
import { artifactsDir, request, startShare } from '../../scripts/browser/share.mjs';

let session;
let browser;
let work;
let notes;
let photo;
const maxFileBytes = 5 * 1048576;

// A small real PNG: Chromium draws it.
async function drawPNG() {
  const page = await browser.newPage({ viewport: { width: 240, height: 160 } });
  await page.setContent(
    '<body style="margin:0;background:linear-gradient(135deg,#5b4cf0,#30a46c 60%,#ffb224)">' +
      '<div style="font:bold 40px sans-serif;color:#fff;padding:50px 30px">PNG</div></body>',
  );
  const png = await page.screenshot();
  await page.close();
  return png;
}

before(async () => {
  browser = await launchChromium();
  work = mkdtempSync(path.join(tmpdir(), 'tessarin-files-'));
  notes = path.join(work, '说明 notes.txt');
  writeFileSync(notes, 'shared from the computer\n'.repeat(100));
  photo = path.join(work, '照片.png');
  writeFileSync(photo, await drawPNG());
  session = await startShare({ files: [notes, photo], args: ['--max-mb', '5'] });
});
after(async () => {
  await browser?.close();
  await session?.stop();
  rmSync(work, { recursive: true, force: true });
});

async function openPhone() {
  const context = await newContext(browser, 'phone');
  const page = await context.newPage();
  const uploads = [];
  page.on('request', (r) => {
    if (r.method() === 'POST' && new URL(r.url()).pathname.endsWith('/file')) uploads.push(r);
  });
  await page.goto(session.url);
  await page.locator('.fname', { hasText: '照片.png' }).waitFor();
  return { context, page, uploads };
}

function received(name) {
  return readFileSync(path.join(session.received, name));
}

async function waitFor(condition, timeout = 20000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail('condition not met in time');
}

test('files the computer shares show their size, download whole, and images open the viewer', async () => {
  const { context, page } = await openPhone();
  const row = page.locator('.row', { hasText: '说明 notes.txt' });
  assert.equal(await row.locator('.fsize').textContent(), '3 KB'); // 2,500 bytes, as the window says
  assert.equal(await row.locator('.ico').textContent(), '📄');
  assert.equal(await row.locator('.av').textContent(), '💻');
  const [download] = await Promise.all([page.waitForEvent('download'), row.locator('a.chip', { hasText: '保存' }).tap()]);
  assert.equal(download.suggestedFilename(), '说明 notes.txt');
  assert.deepEqual(readFileSync(await download.path()), readFileSync(notes));

  const image = page.locator('.row', { hasText: '照片.png' });
  const thumb = image.locator('img.thumb');
  await page.waitForFunction((img) => img.complete && img.naturalWidth > 0, await thumb.elementHandle());
  await thumb.tap();
  const viewer = page.locator('#viewer.on img');
  await page.waitForFunction(() => document.querySelector('#viewer.on img')?.naturalWidth === 240);
  assert.match(await page.getAttribute('#save', 'href'), /\/item\/[0-9A-F-]{36}$/);
  assert.equal(await page.getAttribute('#save', 'download'), '照片.png');
  await page.mouse.click(20, 20);
  assert.equal(await viewer.count(), 0, 'a tap outside the save chip closes the viewer');
  await context.close();
});

test('the phone view, light and dark, is saved for people to look at', async () => {
  const other = { id: 'android-device-01', name: '小米手机', kind: 'phone' };
  const hello = '晚上好！这是从另一台手机发来的一段文字，长一点好看看换行是否自然。';
  assert.equal((await request(session, '/text', { method: 'POST', body: hello, device: other })).status, 200);
  const { context, page } = await openPhone();
  await page.fill('#input', '收到，谢谢 👍');
  await page.tap('#send');
  await page.locator('.row.me .txt', { hasText: '收到' }).waitFor();
  await page.fill('#input', '照片也很清楚');
  await page.waitForFunction(() => [...document.images].every((i) => i.complete));
  mkdirSync(artifactsDir, { recursive: true });
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme });
    await page.screenshot({ path: path.join(artifactsDir, `transfer-page-phone-${colorScheme}.png`) });
  }
  await context.close();
});

test('two files chosen together wait as two entries and arrive byte for byte', async () => {
  const { context, page } = await openPhone();
  let release;
  const gate = new Promise((r) => (release = r));
  await page.route('**/file?**', async (route) => {
    await gate;
    await route.continue();
  });
  const files = [
    { name: 'a.bin', mimeType: 'application/octet-stream', buffer: Buffer.from([0, 1, 2, 255, 13, 10]) },
    { name: '文档 b.txt', mimeType: 'text/plain', buffer: Buffer.from('第二个文件\n') },
  ];
  await page.setInputFiles('#file', files);
  await waitFor(async () => (await page.locator('.row.pend').count()) === 2);
  assert.match(await page.locator('.row.pend .fsize').first().textContent(), /^上传中 \d+% · 6 字节$/);
  release();
  await waitFor(async () => (await page.locator('.row.pend').count()) === 0);
  for (const file of files) assert.deepEqual(received(file.name), file.buffer);
  await page.locator('.row.me .fname', { hasText: '文档 b.txt' }).waitFor();
  assert.equal(await page.locator('.row.me', { hasText: '文档 b.txt' }).locator('a.chip').textContent(), '下载');
  await session.waitForLine('文档 b.txt');
  await context.close();
});

test('twenty files chosen together go a few at a time and all arrive', async () => {
  const { context, page, uploads } = await openPhone();
  let open = 0;
  let most = 0;
  let release;
  const gate = new Promise((r) => (release = r));
  await page.route('**/file?**', async (route) => {
    most = Math.max(most, ++open);
    await gate;
    await route.continue();
    open--;
  });
  const files = Array.from({ length: 20 }, (_, i) => ({
    name: `批量-${String(i).padStart(2, '0')}.dat`,
    mimeType: 'application/octet-stream',
    buffer: Buffer.alloc(50000 + i, i),
  }));
  await page.setInputFiles('#file', files);
  await waitFor(async () => (await page.locator('.row.pend').count()) === 20);
  await page.waitForTimeout(300);
  assert.equal(await page.locator('.row.pend .fsize', { hasText: /^等待上传 · 50 KB$/ }).count(), 17);
  release();
  await waitFor(async () => (await page.locator('.row.pend').count()) === 0, 60000);
  assert.ok(most <= 3, `at most three uploads at once, saw ${most}`);
  assert.equal(uploads.length, 20);
  for (const file of files) assert.deepEqual(received(file.name), file.buffer);
  assert.equal(await page.locator('text=发送失败').count(), 0);
  await context.close();
});

test('a file over the limit is refused at once and never sent', async () => {
  const { context, page, uploads } = await openPhone();
  const before = readdirSync(session.received).length;
  // From disk: the browser reads them itself instead of receiving megabytes from the test.
  const tooLarge = path.join(work, '太大.bin');
  const justRight = path.join(work, '正好.bin');
  writeFileSync(tooLarge, Buffer.alloc(maxFileBytes + 1));
  writeFileSync(justRight, Buffer.alloc(maxFileBytes, 7));
  await page.setInputFiles('#file', [tooLarge, justRight]);
  const refused = page.locator('.row.pend', { hasText: '太大.bin' });
  assert.equal(await refused.locator('.fsize').textContent(), '文件太大，电脑端限制了大小');
  await waitFor(async () => (await page.locator('.row.pend').count()) === 0, 30000);
  assert.deepEqual(uploads.map((r) => decodeURIComponent(r.url().split('name=')[1])), ['正好.bin']);
  assert.equal(readdirSync(session.received).length, before + 1);
  await context.close();
});

test('an empty file is refused with the words of the computer', async () => {
  const { context, page } = await openPhone();
  const empty = path.join(work, '空.txt');
  writeFileSync(empty, '');
  await page.setInputFiles('#file', [empty]);
  const refused = page.locator('.row.pend', { hasText: '空.txt' }).locator('.fsize');
  await refused.filter({ hasText: '文件为空' }).waitFor();
  await context.close();
});

test('an image or a copy the computer refused under load is tried again', async () => {
  const text = '稍后再取的文字';
  assert.equal(
    (await request(session, '/text', {
      method: 'POST',
      body: text,
      device: { id: 'other-device-0001', name: 'Pad', kind: 'tablet' },
    })).status,
    200,
  );
  const context = await newContext(browser, 'desktop');
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.origin });
  const page = await context.newPage();
  // The first answer to every image and text download is "too many connections".
  const refusedOnce = new Set();
  await page.route('**/item/**', (route) => {
    const url = new URL(route.request().url()).pathname;
    if (refusedOnce.has(url)) return route.continue();
    refusedOnce.add(url);
    return route.fulfill({ status: 429, contentType: 'text/plain; charset=utf-8', body: '连接过多，请稍后再试' });
  });
  // Texts left out of the state answers, so copying has to download them.
  await page.route('**/state?**', async (route) => {
    const response = await route.fetch();
    const doc = await response.json();
    for (const m of doc.messages || []) delete m.text;
    await route.fulfill({ response, json: doc });
  });
  await page.goto(session.url);
  const thumb = page.locator('img.thumb').first();
  await thumb.scrollIntoViewIfNeeded();
  await page.waitForFunction((img) => img.naturalWidth > 0, await thumb.elementHandle(), { timeout: 10000 });
  const row = page.locator('.row', { has: page.locator('.txt', { hasText: '…' }) }).last();
  await row.locator('.chip', { hasText: '复制' }).click();
  await row.locator('.chip.done', { hasText: '已复制' }).waitFor({ timeout: 10000 });
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), text);
  assert.ok(refusedOnce.size >= 2, 'both an image and a text were refused first');
  await page.unrouteAll({ behavior: 'ignoreErrors' });
  await context.close();
});
