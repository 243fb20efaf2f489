// The transfer page in a real Chromium against `tessarin share`: identity, texts, renaming,
// the ending rules, and that what others send is shown as text and never run.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, newContext } from '../../scripts/browser/chromium.mjs';
import { request, startShare } from '../../scripts/browser/share.mjs';

let session;
let browser;
let work;
// A name any Linux file may carry; the computer shares it as it is.
const hostileFile = '<img src=x onerror="window.__ran=3">.txt';
const stranger = { id: 'stranger-device-01', name: '<b>路人</b>', kind: 'phone' };

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'tessarin-page-'));
  writeFileSync(path.join(work, hostileFile), 'harmless');
  session = await startShare({ files: [path.join(work, hostileFile)] });
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await session?.stop();
  rmSync(work, { recursive: true, force: true });
});

// A fresh device opened on the session; `requests` collects every address it asks for.
async function openPage(profile, options = {}) {
  const context = await newContext(browser, profile, options);
  if (options.noStorage) {
    await context.addInitScript(() => {
      Object.defineProperty(window, 'localStorage', {
        get() {
          throw new DOMException('storage is off', 'SecurityError');
        },
      });
    });
  }
  const page = await context.newPage();
  const requests = [];
  const errors = [];
  page.on('request', (r) => requests.push(r.url()));
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(session.url);
  await page.waitForFunction(() => document.title && !/连接中/.test(presenceText.textContent));
  return { context, page, requests, errors };
}

async function peers() {
  const response = await request(session, '/state?rev=-1');
  return (await response.json()).peers;
}

// The page becoming visible again asks for the state at once.
function reshow(page) {
  return page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
}

function rowTexts(page) {
  return page.locator('#list .txt').allTextContents();
}

describe('identity', () => {
  test('a phone and a computer get their kind and default name; the id is stored', async () => {
    const cases = [
      { profile: 'phone', kind: 'phone', name: 'iPhone' },
      { profile: 'desktop', kind: 'desktop', name: 'Linux 电脑' },
    ];
    for (const c of cases) {
      const { context, page, errors } = await openPage(c.profile);
      const stored = await page.evaluate(() => [
        localStorage.getItem('tessarin.id'),
        localStorage.getItem('tessarin.name'),
      ]);
      assert.match(stored[0], /^[0-9a-f]{24}$/);
      assert.equal(stored[1], null, 'the name is stored only after a rename');
      const peer = (await peers()).find((p) => p.id === stored[0]);
      assert.deepEqual(peer, { id: stored[0], name: c.name, kind: c.kind });
      assert.equal(await page.textContent('#rename'), `我：${c.name} ✎`);
      assert.deepEqual(errors, []);
      await context.close();
    }
  });

  test('without local storage the page still works, with an id for its life only', async () => {
    const { context, page, errors } = await openPage('desktop', { noStorage: true });
    await page.fill('#input', '没有存储也能发');
    await page.click('#send');
    await page.locator('#list .txt', { hasText: '没有存储也能发' }).waitFor();
    await session.waitForLine('没有存储也能发');
    assert.deepEqual(errors, []);
    await context.close();
  });
});

describe('texts', () => {
  test('Enter sends on a computer, Shift+Enter breaks the line; blank texts cannot be sent', async () => {
    const { context, page, requests } = await openPage('desktop');
    await page.fill('#input', '   \n  ');
    assert.equal(await page.isDisabled('#send'), true);
    await page.keyboard.press('Enter');
    assert.equal(await page.inputValue('#input'), '   \n  ');
    await page.fill('#input', '第一行');
    await page.focus('#input');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('第二行');
    assert.equal(await page.inputValue('#input'), '第一行\n第二行');
    await page.keyboard.press('Enter');
    await page.locator('#list .txt', { hasText: '第二行' }).waitFor();
    assert.equal(await page.inputValue('#input'), '');
    assert.equal(await page.isDisabled('#send'), true);
    const line = await session.waitForLine('第一行');
    assert.match(line, /Linux 电脑\s+第一行 ⏎ 第二行/);
    assert.equal(requests.filter((u) => u.endsWith('/text')).length, 1, 'the blank text was not sent');
    await context.close();
  });

  test('on a phone Enter breaks the line and only the button sends', async () => {
    const { context, page } = await openPage('phone');
    assert.equal(await page.evaluate(() => matchMedia('(pointer: coarse)').matches), true);
    await page.fill('#input', '手机');
    await page.focus('#input');
    await page.keyboard.press('Enter');
    await page.keyboard.type('换行');
    assert.equal(await page.inputValue('#input'), '手机\n换行');
    await page.tap('#send');
    await session.waitForLine('手机 ⏎ 换行');
    await page.locator('.row.me .txt', { hasText: '换行' }).waitFor();
    await context.close();
  });

  test('a text over 512 KB is refused with the answer of the computer', async () => {
    const { context, page } = await openPage('desktop');
    await page.evaluate(() => {
      input.value = 'x'.repeat(524289);
      input.dispatchEvent(new Event('input'));
    });
    await page.click('#send');
    await page.locator('#toast.on', { hasText: '发送失败：文本超过 512 KB' }).waitFor();
    assert.equal(await page.isDisabled('#send'), false, 'the text stays and can be sent again');
    await context.close();
  });

  test('a long text folds and unfolds; copying gives the whole text', async () => {
    const { context, page } = await openPage('desktop');
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: session.origin });
    const long = Array.from({ length: 40 }, (_, i) => `第 ${i + 1} 行`).join('\n');
    assert.equal((await request(session, '/text', { method: 'POST', body: long, device: stranger })).status, 200);
    const bubble = page.locator('.bubble', { hasText: '第 40 行' });
    await bubble.waitFor();
    const row = page.locator('.row', { has: bubble });
    const toggle = row.locator('.chip', { hasText: /展开|收起/ });
    assert.equal(await toggle.textContent(), '展开');
    const folded = (await bubble.boundingBox()).height;
    await toggle.click();
    assert.equal(await toggle.textContent(), '收起');
    assert.ok((await bubble.boundingBox()).height > folded + 100, 'the whole text shows');
    await toggle.click();
    assert.equal(await toggle.textContent(), '展开');

    const copy = row.locator('.chip', { hasText: /复制|已复制/ });
    await copy.click();
    await row.locator('.chip.done', { hasText: '已复制' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), long);
    await context.close();
  });
});

test('renaming keeps 24 characters, ignores blanks and tells the computer', async () => {
  const { context, page } = await openPage('phone');
  const id = await page.evaluate(() => localStorage.getItem('tessarin.id'));
  const thirty = '甲乙丙丁戊己庚辛壬癸'.repeat(3);
  for (const answer of [thirty, '    ', null]) {
    page.once('dialog', (dialog) => {
      assert.equal(dialog.message(), '给这台设备起个名字，其他人会看到它');
      return answer === null ? dialog.dismiss() : dialog.accept(answer);
    });
    await page.click('#rename');
  }
  const kept = thirty.slice(0, 24);
  assert.equal(await page.textContent('#rename'), `我：${kept} ✎`);
  assert.equal(await page.evaluate(() => localStorage.getItem('tessarin.name')), kept);
  await waitFor(async () => (await peers()).some((p) => p.id === id && p.name === kept));
  await context.close();
});

test('losing the computer changes only the presence line until a poll gets through', async () => {
  const { context, page } = await openPage('desktop');
  await page.fill('#input', '断线前');
  await page.click('#send');
  await page.locator('#list .txt', { hasText: '断线前' }).waitFor();
  await page.route('**/state?**', (route) => route.abort('connectionrefused'));
  // The state request already waiting at the computer is past the route: the page asks anew.
  await reshow(page);
  await page.waitForFunction(() => presenceText.textContent === '连接中断，请确认和电脑在同一个 Wi-Fi');
  assert.ok(await page.isVisible('#composer'));
  assert.ok(await page.isVisible('#presence.off'), 'the dot is no longer green');
  assert.ok((await rowTexts(page)).includes('断线前'));
  await page.unroute('**/state?**');
  await reshow(page);
  await page.waitForFunction(() => / 在线 · \d+:\d\d 后结束$/.test(presenceText.textContent));
  assert.equal(await page.locator('#presence.off').count(), 0);
  assert.ok((await rowTexts(page)).includes('断线前'));
  await context.close();
});

// One state answer that says the session ended 10 s ago, then no answer at all.
function outOfReachAfterTheEnd() {
  let answered = false;
  return async (route) => {
    if (answered) return route.abort('connectionrefused');
    answered = true;
    const response = await route.fetch({ url: route.request().url().replace(/rev=-?\d+/, 'rev=-1') });
    const doc = await response.json();
    doc.expiresAt = Math.floor(Date.now() / 1000) - 10;
    return route.fulfill({ response, json: doc });
  };
}

test('an answer of 404 or 410, or no answer after the end, ends the session for good', async () => {
  const endings = [
    // A session the computer no longer has: the real server answers 404 to a stale token.
    { name: '404', route: (route) => route.continue({ url: route.request().url().replace(/\/t\/[^/]+/, '/t/stale') }) },
    { name: '410', route: (route) => route.fulfill({ status: 410, body: '会话已结束' }) },
    // The computer stopped listening when the session expired: out of reach after its end.
    // Its second look (a waiting request started before the route keeps waiting) fails.
    { name: 'unreachable after the end', route: outOfReachAfterTheEnd(), looksAgain: true },
  ];
  for (const ending of endings) {
    const { context, page, requests } = await openPage('phone');
    await page.route('**/state?**', ending.route);
    await reshow(page);
    if (ending.looksAgain) {
      await page.waitForTimeout(500);
      await reshow(page);
    }
    await page.locator('.over', { hasText: '会话已结束' }).waitFor();
    assert.equal(await page.textContent('#presenceText'), '会话已结束', ending.name);
    assert.equal(await page.locator('#composer').count(), 0, ending.name);
    assert.match(await page.textContent('.over'), /在电脑上打开 Tessarin 的“跨设备传输”，扫描新的二维码即可继续。/);
    const asked = requests.length;
    await page.waitForTimeout(2000);
    assert.equal(requests.length, asked, `${ending.name}: nothing polls after the end`);
    await context.close();
  }
});

test('right-to-left texts and names read right to left', async () => {
  const hebrew = 'שלום עולם, מה שלומך?';
  const writer = { id: 'hebrew-device-01', name: 'טלפון של דנה', kind: 'phone' };
  assert.equal((await request(session, '/text', { method: 'POST', body: hebrew, device: writer })).status, 200);
  const { context, page } = await openPage('desktop');
  const bubble = page.locator('#list .txt', { hasText: hebrew });
  await bubble.waitFor();
  assert.equal(await bubble.evaluate((e) => getComputedStyle(e).direction), 'rtl');
  const name = page.locator('.meta bdi', { hasText: writer.name });
  assert.equal(await name.evaluate((e) => getComputedStyle(e).direction), 'rtl');
  // The time stays after the name, in the line's own direction.
  assert.match(await name.evaluate((e) => e.parentNode.textContent), / · \d\d:\d\d$/);
  await context.close();
});

test('a session ended on the computer says so on an open page at once', async () => {
  const ending = await startShare();
  const context = await newContext(browser, 'phone');
  try {
    const page = await context.newPage();
    await page.goto(ending.url);
    await page.waitForFunction(() => / 在线 · /.test(presenceText.textContent));
    ending.end();
    // Told by the waiting state request itself, well before the end the page knew of.
    await page.locator('.over', { hasText: '会话已结束' }).waitFor({ timeout: 3000 });
    assert.equal(await page.textContent('#presenceText'), '会话已结束');
    assert.equal(await page.locator('#composer').count(), 0);
  } finally {
    await context.close();
    await ending.stop();
  }
});

test('names and texts of others are shown as text and run nothing', async () => {
  const hostile = '<img src=x onerror="window.__ran=1"><script>window.__ran=2</script>';
  assert.equal((await request(session, '/text', { method: 'POST', body: hostile, device: stranger })).status, 200);
  const upload = await request(session, '/file?name=a.txt', {
    method: 'POST',
    body: 'harmless',
    device: { ...stranger, name: '<img src=x onerror=f()>' },
  });
  assert.equal(upload.status, 200);

  const family = { id: 'family-device-01', name: '👨‍👩‍👧‍👦 家里的平板', kind: 'tablet' };
  assert.equal((await request(session, '/text', { method: 'POST', body: '全家', device: family })).status, 200);

  const { context, page, requests, errors } = await openPage('phone');
  await page.locator('.fname', { hasText: 'a.txt' }).waitFor();
  // The avatar takes the first whole character: the family emoji, not half of a man.
  const familyRow = page.locator('.row', { hasText: '全家' });
  assert.equal(await familyRow.locator('.av').textContent(), '👨‍👩‍👧‍👦');
  assert.match(await familyRow.locator('.meta').textContent(), /^👨‍👩‍👧‍👦 家里的平板 · /);
  assert.equal(await page.locator('.fname', { hasText: hostileFile }).count(), 1);
  assert.ok((await rowTexts(page)).includes(hostile));
  assert.ok(await page.locator('.meta', { hasText: '<img src=x onerror=f()> · ' }).count());
  assert.equal(await page.locator('#list script, #list img:not(.thumb)').count(), 0);
  await page.waitForTimeout(500);
  assert.equal(await page.evaluate(() => window.__ran), undefined);
  // The file's download carries its name as given.
  const link = page.locator('.row', { hasText: hostileFile }).locator('a.chip');
  assert.equal(await link.getAttribute('download'), hostileFile);
  assert.equal(await link.textContent(), '保存');
  assert.deepEqual(requests.filter((u) => new URL(u).origin !== session.origin), []);
  assert.deepEqual(errors, []);
  await context.close();
});

async function waitFor(condition, timeout = 10000) {
  const end = Date.now() + timeout;
  while (Date.now() < end) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail('condition not met in time');
}

describe('delivery', () => {
  // State requests the page started, with the moment each started and ended.
  function watchState(page) {
    const seen = [];
    page.on('request', (r) => {
      if (r.url().includes('/state?')) seen.push({ url: r.url(), at: Date.now() });
    });
    return seen;
  }

  test('an idle page keeps one waiting state request, and what others send shows without a new poll', async () => {
    const { context, page } = await openPage('phone');
    const seen = watchState(page);
    await page.waitForTimeout(3500);
    // Today's polling would have asked twice or more by now.
    assert.ok(seen.length <= 1, `state requests while idle: ${seen.length}`);
    assert.ok(seen.every((r) => r.url.includes('wait=1')));
    const before = seen.length;
    assert.equal((await request(session, '/text', { method: 'POST', body: '马上到', device: stranger })).status, 200);
    await page.locator('#list .txt', { hasText: '马上到' }).waitFor({ timeout: 5000 });
    // The waiting request brought it: the one after is the next wait.
    assert.ok(seen.length <= before + 1, `state requests for one message: ${seen.length - before}`);
    // The countdown runs between answers.
    const first = await page.textContent('#presenceText');
    await page.waitForFunction((t) => presenceText.textContent !== t, first, { timeout: 3000 });
    assert.match(await page.textContent('#presenceText'), /在线 · \d+:\d\d 后结束$/);
    await context.close();
  });

  test('a page whose state requests are answered at once falls back to polling', async () => {
    const context = await newContext(browser, 'desktop');
    const page = await context.newPage();
    // Something between the page and the computer that does not let requests wait.
    await page.route('**/state?**', (route) =>
      route.continue({ url: route.request().url().replace('&wait=1', '') }));
    const seen = watchState(page);
    await page.goto(session.url);
    await page.waitForFunction(() => /在线 · /.test(presenceText.textContent));
    const start = seen.length;
    await page.waitForTimeout(4000);
    const polls = seen.length - start;
    assert.ok(polls >= 2 && polls <= 4, `polls in 4 s: ${polls}`);
    assert.equal((await request(session, '/text', { method: 'POST', body: '照样收到', device: stranger })).status, 200);
    await page.locator('#list .txt', { hasText: '照样收到' }).waitFor({ timeout: 5000 });
    await context.close();
  });
});
