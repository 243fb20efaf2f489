// A phone's browser on the session page: types a text and sends it, then picks an image file,
// through the page's own controls. Prints the two upload statuses as JSON.
// Usage: node post-from-page.mjs URL TEXT IMAGE_FILE
import { launchChromium, newContext } from '../../../scripts/browser/chromium.mjs';

const [url, text, imagePath] = process.argv.slice(2);
const browser = await launchChromium();
try {
  const context = await newContext(browser, 'phone');
  const page = await context.newPage();
  const response = await page.goto(url);
  if (!response || !response.ok()) throw new Error(`the page did not load: ${response?.status()}`);
  const posted = (route) =>
    page.waitForResponse((r) => r.request().method() === 'POST' && r.url().includes(route), {
      timeout: 30000,
    });

  const textSent = posted('/text');
  await page.fill('#input', text);
  await page.click('#send');
  const fileSent = posted('/file');
  await page.setInputFiles('#file', imagePath);
  const statuses = [(await textSent).status(), (await fileSent).status()];
  console.log(JSON.stringify(statuses));
} finally {
  await browser.close();
}
