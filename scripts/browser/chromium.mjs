// Starts Debian's Chromium for browser tests and gives the device profiles they use.
// playwright-core drives it and never downloads a browser of its own.
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.TESSARIN_CHROMIUM || '/usr/bin/chromium';

// Without the background-networking switches Chromium keeps trying hosts this machine
// cannot reach; tests talk to loopback only.
const chromiumArgs = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-dev-shm-usage',
];

// A fresh headless browser with an empty profile of its own.
export function launchChromium(options = {}) {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: chromiumArgs,
    ...options,
  });
}

const iPhoneAgent =
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_5 like Mac OS X) AppleWebKit/605.1.15 ' +
  '(KHTML, like Gecko) Version/17.5 Mobile/15E148 Safari/604.1';
const linuxAgent =
  'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) ' +
  'Chrome/126.0.0.0 Safari/537.36';

// Browser-context options: a phone (touch, coarse pointer) and a computer with a mouse.
export const profiles = {
  phone: {
    userAgent: iPhoneAgent,
    viewport: { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    locale: 'zh-CN',
  },
  desktop: {
    userAgent: linuxAgent,
    viewport: { width: 1100, height: 800 },
    locale: 'zh-CN',
  },
};

// A new context of the given profile; `options` override or add context options.
export function newContext(browser, profile, options = {}) {
  return browser.newContext({ ...profiles[profile], ...options });
}
