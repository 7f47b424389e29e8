'use strict';
// Drives the crash-report page that writeCrashReportPage wrote, in headless Chromium. The
// page's libraries are served from the pinned npm packages in place of their content-delivery
// addresses, and the feedback endpoint is answered here: nothing leaves the machine.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { pathToFileURL } = require('node:url');
const { chromium } = require('playwright-core');

function setting(name) {
    const value = process.env[name];
    assert.ok(value, `${name} must be set`);
    return value;
}

const publicKey = '0123456789abcdef0123456789abcdef';
const dsn = `https://${publicKey}@sentry.test/26`;
const eventId = 'fedcba9876543210fedcba9876543210';
const userName = 'Zo\u00eb "Z" \u00c5ngstr\u00f6m & Co';
const feedbackPath = `/api/0/projects/${setting('CRASHPAGE_ORGANISATION_SLUG')}/${setting('CRASHPAGE_PROJECT_SLUG')}/user-feedback/`;
const requestAddress = `https://sentry.test${feedbackPath}`;

const firstFeedbackText = "Sorry, that username's taken. Try another?";
const correctErrors = 'Please correct the errors below.';
const unreadableReply = 'Error: no readable reply from the server. Please try again later.';
const thanks = (shortId) => `Thanks! Your issue has the ID ${shortId}. We'll take care of it ASAP. `
                            + 'You can update your feedback or close this window.';

const deadlineMs = 10000;

let workDir;
let pagePath;
let pageText;
let openerRecord;
let resources;
let context;

async function waitFor(condition, what) {
    const deadline = Date.now() + deadlineMs;

    while (!condition()) {
        if (Date.now() > deadline)
            throw new Error(`timed out waiting for ${what}`);

        await new Promise((resolve) => setTimeout(resolve, 10));
    }
}

/** The page's external stylesheets and scripts, as written. */
function findResources(html) {
    return [...html.matchAll(/<(link|script)\b[^>]*>/g)]
        .map(([tag, kind]) => ({
            kind,
            url: (/\b(?:href|src)="([^"]*)"/.exec(tag) || [])[1],
            integrity: (/\bintegrity="([^"]*)"/.exec(tag) || [])[1],
            crossorigin: (/\bcrossorigin="([^"]*)"/.exec(tag) || [])[1],
        }))
        .filter((resource) => resource.url !== undefined);
}

/** The installed npm file behind a content-delivery address of the form /npm/<name>@<version>/<file>. */
function packageFileFor(url) {
    const match = /^\/npm\/([^@/]+)@([^/]+)\/(.+)$/.exec(new URL(url).pathname);
    assert.ok(match, `${url} names no npm package file`);
    const [, name, version, file] = match;
    const manifest = require.resolve(`${name}/package.json`);
    assert.equal(JSON.parse(fs.readFileSync(manifest, 'utf8')).version, version, `installed ${name}`);
    return path.join(path.dirname(manifest), file);
}

function sha384(file) {
    return 'sha384-' + crypto.createHash('sha384').update(fs.readFileSync(file)).digest('base64');
}

before(async () => {
    workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'crashpage-browser-'));
    const crashFolder = path.join(workDir, 'Crashes');
    fs.mkdirSync(crashFolder);
    openerRecord = path.join(workDir, 'openings.txt');

    execFileSync(setting('CRASHPAGE_WRITER'), [crashFolder, dsn, eventId, userName, ''], {
        timeout: 30000,
        env: {
            ...process.env,
            PATH: `${setting('CRASHPAGE_FIXTURES_DIR')}:${process.env.PATH}`,
            CRASHPAGE_OPEN_RECORD: openerRecord,
        },
    });

    pagePath = path.join(crashFolder, `UserFeedBackDialog_${eventId}.html`);
    pageText = fs.readFileSync(pagePath, 'utf8');
    resources = findResources(pageText);

    context = await chromium.launchPersistentContext(path.join(workDir, 'profile'), {
        executablePath: setting('CRASHPAGE_CHROMIUM'),
        headless: true,
        timeout: 30000,
        viewport: { width: 1000, height: 900 },
        args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
               '--disable-sync', '--no-first-run'],
    });
});

after(async () => {
    if (context)
        await context.close();

    if (workDir)
        fs.rmSync(workDir, { recursive: true, force: true });
});

/** Opens the written page. Each feedback request takes the next of `replies`
    ({ status, body, contentType } or { abort: true }); `tamper` names a library address
    whose file is served with one byte altered.
*/
async function openPage({ replies = [], tamper = null } = {}) {
    const page = await context.newPage();
    const seen = { requests: [], spinnerDuringRequests: [], blocked: [], errors: [], console: [] };
    page.on('pageerror', (error) => seen.errors.push(error.message));
    page.on('console', (message) => seen.console.push(message.text()));

    const files = new Map(resources.map((resource) => [resource.url, packageFileFor(resource.url)]));

    await page.route('**/*', async (route) => {
        const request = route.request();
        const url = request.url();

        if (url.startsWith('file:'))
            return route.continue();

        if (files.has(url)) {
            const body = Buffer.from(fs.readFileSync(files.get(url)));

            if (url === tamper)
                body[body.length >> 1] ^= 0x01;

            return route.fulfill({
                status: 200,
                body,
                contentType: url.endsWith('.css') ? 'text/css' : 'application/javascript',
                headers: { 'Access-Control-Allow-Origin': '*' },
            });
        }

        if (url === requestAddress) {
            seen.requests.push({ method: request.method(), headers: await request.allHeaders(), body: request.postData() });
            seen.spinnerDuringRequests.push(await page.evaluate(() => $('.spinner-border').css('display')));
            const reply = replies.shift();

            if (reply === undefined || reply.abort)
                return route.abort('connectionrefused');

            return route.fulfill({
                status: reply.status,
                contentType: reply.contentType || 'application/json',
                headers: { 'Access-Control-Allow-Origin': '*' },
                body: typeof reply.body === 'string' ? reply.body : JSON.stringify(reply.body),
            });
        }

        seen.blocked.push(url);
        return route.abort('blockedbyclient');
    });

    await page.goto(pathToFileURL(pagePath).href, { timeout: deadlineMs });
    return { page, seen };
}

/** Sends the form and waits until the reply has been shown and the spinner has faded out. */
async function send(page, seen, how = () => page.click('button[type=submit]')) {
    const count = seen.requests.length;
    await how();
    await waitFor(() => seen.requests.length > count, 'the feedback request');
    await page.waitForFunction(() => {
        const spinner = $('.spinner-border');
        return spinner.queue().length === 0 && spinner.css('display') === 'none' && !$('.alert').is(':animated');
    }, null, { timeout: deadlineMs });
}

async function formState(page) {
    return page.evaluate(() => {
        const field = (id) => {
            const input = $('#' + id);
            const valid = input.hasClass('is-valid');
            const invalid = input.hasClass('is-invalid');
            return { state: valid ? (invalid ? 'both' : 'valid') : (invalid ? 'invalid' : 'none'),
                     feedback: input.nextAll('div').text() };
        };
        const alert = $('.alert');
        const success = alert.hasClass('alert-success');
        const danger = alert.hasClass('alert-danger');
        return {
            name: field('name'),
            email: field('email'),
            comments: field('comments'),
            alert: { shown: alert.css('display') !== 'none', text: alert.text(),
                     kind: success ? (danger ? 'both' : 'success') : (danger ? 'danger' : 'none') },
        };
    });
}

test('the page is opened once, with its path as the only argument', async () => {
    await waitFor(() => fs.existsSync(openerRecord) && fs.readFileSync(openerRecord, 'utf8').endsWith('\n'),
                  'the opener');
    assert.equal(fs.readFileSync(openerRecord, 'utf8'), `[${pagePath}]\n`);
});

test('each library is pinned to the file published in its npm package', () => {
    assert.deepEqual(resources.map((resource) => resource.kind), ['link', 'link', 'script']);

    for (const resource of resources) {
        assert.equal(resource.integrity, sha384(packageFileFor(resource.url)), resource.url);
        assert.equal(resource.crossorigin, 'anonymous', resource.url);
    }
});

test('the page shows the written values unchanged and loads its libraries', async () => {
    const { page, seen } = await openPage();

    const shown = await page.evaluate(() => ({
        title: document.title,
        subtitle: $('h3').text(),
        name: $('#name').val(),
        email: $('#email').val(),
        emailPlaceholder: $('#email').attr('placeholder'),
        eventId: $('#event_id').val(),
        stylesheets: [...document.querySelectorAll('link')].map((link) => link.sheet !== null),
        darkBackground: getComputedStyle(document.body).backgroundColor,
        alertShown: $('.alert').css('display') !== 'none',
        spinnerShown: $('.spinner-border').css('display') !== 'none',
    }));

    assert.equal(shown.title, 'Send crash report');
    assert.ok(shown.subtitle.startsWith(`${setting('CRASHPAGE_PRODUCT_NAME')} or another plugin just crashed.`));
    assert.equal(shown.name, userName);
    assert.equal(shown.email, '');
    assert.equal(shown.emailPlaceholder, 'EMAIL');
    assert.equal(shown.eventId, eventId);
    assert.deepEqual(shown.stylesheets, [true, true]);
    assert.notEqual(shown.darkBackground, 'rgb(255, 255, 255)');
    assert.equal(shown.alertShown, false);
    assert.equal(shown.spinnerShown, false);
    assert.deepEqual(seen.blocked, []);
    assert.deepEqual(seen.errors, []);
    await page.close();
});

test('the four fields are posted form-encoded, in order, with the DSN, to the DSN\'s address', async () => {
    const { page, seen } = await openPage({ replies: [{ status: 200, body: { issue: { shortId: 'QUORZEL-1A' } } }] });
    const comments = 'It crashed when I pressed play & stop.\n100% of the time?';
    await page.fill('#email', 'zoe+test@example.test');
    await page.fill('#comments', comments);
    await send(page, seen);

    assert.ok(pageText.includes(`url: "${requestAddress}",`));
    const [request] = seen.requests;
    assert.equal(request.method, 'POST');
    assert.equal(request.headers.authorization, `DSN ${dsn}`);
    assert.match(request.headers['content-type'], /^application\/x-www-form-urlencoded\b/);
    assert.deepEqual([...new URLSearchParams(request.body)], [
        ['name', userName],
        ['email', 'zoe+test@example.test'],
        ['comments', comments.replace('\n', '\r\n')],   // a form sends line ends as CR LF
        ['event_id', eventId],
    ]);
    assert.deepEqual(seen.blocked, []);
    await page.close();
});

test('Enter in a field sends the form without leaving the page', async () => {
    const { page, seen } = await openPage({ replies: [{ status: 200, body: { issue: { shortId: 'QUORZEL-2B' } } }] });
    const address = page.url();
    await send(page, seen, () => page.press('#name', 'Enter'));

    assert.equal(seen.requests.length, 1);
    assert.equal(page.url(), address);
    assert.equal((await formState(page)).alert.text, thanks('QUORZEL-2B'));
    await page.close();
});

test('a success reply shows the thank-you text with the short id', async () => {
    const { page, seen } = await openPage({ replies: [{ status: 200, body: { issue: { shortId: 'QUORZEL-3C' } } }] });
    await send(page, seen);

    assert.deepEqual(await formState(page), {
        name: { state: 'valid', feedback: firstFeedbackText },
        email: { state: 'valid', feedback: firstFeedbackText },
        comments: { state: 'valid', feedback: firstFeedbackText },
        alert: { shown: true, text: thanks('QUORZEL-3C'), kind: 'success' },
    });
    assert.ok(seen.console.some((line) => line.includes('success')), 'reply and status logged');
    assert.deepEqual(seen.errors, []);
    await page.screenshot({ path: path.join(setting('CRASHPAGE_OUTPUT_DIR'), 'crashpage-success.png'), fullPage: true });
    await page.close();
});

const success = { status: 200, body: { issue: { shortId: 'QUORZEL-4D' } } };
const unchanged = { state: 'none', feedback: firstFeedbackText };
const valid = { state: 'valid', feedback: firstFeedbackText };
const invalid = (message) => ({ state: 'invalid', feedback: message });

const replyCases = [
    {
        what: 'field errors after a success mark those fields and show their first messages',
        replies: [success, { status: 400, body: { name: ['Name is required.', 'Second.'], comments: ['Tell us more.'] } }],
        expected: { name: invalid('Name is required.'), email: valid, comments: invalid('Tell us more.'),
                    alert: { shown: true, text: correctErrors, kind: 'danger' } },
    },
    {
        what: 'a detail-only reply leaves the fields\' classes and shows the detail',
        replies: [{ status: 400, body: { email: ['Enter a valid e-mail address.'] } },
                  { status: 429, body: { detail: 'Too many requests.' } }],
        expected: { name: valid, email: invalid('Enter a valid e-mail address.'), comments: valid,
                    alert: { shown: true, text: 'Error: Too many requests.', kind: 'danger' } },
    },
    {
        what: 'a detail with a field error marks that field and leaves the others',
        replies: [{ status: 400, body: { name: ['Too long.'], detail: 'Invalid data.' } }],
        expected: { name: invalid('Too long.'), email: unchanged, comments: unchanged,
                    alert: { shown: true, text: 'Error: Invalid data.', kind: 'danger' } },
    },
    {
        what: 'a reply naming none of the keys marks all fields valid and leaves the hidden alert',
        replies: [{ status: 400, body: { error: 'unexpected' } }],
        expected: { name: valid, email: valid, comments: valid,
                    alert: { shown: false, text: correctErrors, kind: 'danger' } },
    },
    {
        what: 'a reply naming none of the keys after a success leaves the thank-you text',
        replies: [success, { status: 400, body: {} }],
        expected: { name: valid, email: valid, comments: valid,
                    alert: { shown: true, text: thanks('QUORZEL-4D'), kind: 'success' } },
    },
    {
        what: 'an error page in HTML shows a plain error line',
        replies: [{ status: 502, contentType: 'text/html', body: '<html><body>Bad gateway</body></html>' }],
        expected: { name: unchanged, email: unchanged, comments: unchanged,
                    alert: { shown: true, text: unreadableReply, kind: 'danger' } },
    },
    {
        what: 'an error reply in JSON that is no object shows a plain error line',
        replies: [{ status: 400, body: '["name"]' }],
        expected: { name: unchanged, email: unchanged, comments: unchanged,
                    alert: { shown: true, text: unreadableReply, kind: 'danger' } },
    },
    {
        what: 'no connection shows a plain error line',
        replies: [{ abort: true }],
        expected: { name: unchanged, email: unchanged, comments: unchanged,
                    alert: { shown: true, text: unreadableReply, kind: 'danger' } },
    },
    {
        what: 'a success without an issue short id shows a plain error line',
        replies: [{ status: 200, body: { id: 'abc' } }],
        expected: { name: unchanged, email: unchanged, comments: unchanged,
                    alert: { shown: true, text: unreadableReply, kind: 'danger' } },
    },
    {
        what: 'a success that is not JSON shows a plain error line',
        replies: [{ status: 200, contentType: 'text/html', body: 'OK' }],
        expected: { name: unchanged, email: unchanged, comments: unchanged,
                    alert: { shown: true, text: unreadableReply, kind: 'danger' } },
    },
];

for (const { what, replies, expected } of replyCases) {
    test(what, async () => {
        const { page, seen } = await openPage({ replies: [...replies] });

        for (let i = 0; i < replies.length; ++i)
            await send(page, seen);

        assert.deepEqual(await formState(page), expected);
        assert.equal(seen.spinnerDuringRequests.length, replies.length);
        assert.ok(seen.spinnerDuringRequests.every((display) => display !== 'none'), 'spinner shown while sending');
        assert.deepEqual(seen.errors, []);
        await page.close();
    });
}

test('a library file altered by one byte is refused by the integrity check', async () => {
    for (const tampered of resources) {
        const { page, seen } = await openPage({ tamper: tampered.url });

        const loaded = await page.evaluate(() => ({
            links: Object.fromEntries([...document.querySelectorAll('link')].map((link) => [link.href, link.sheet !== null])),
            script: typeof window.jQuery === 'function',
        }));

        for (const resource of resources) {
            const isLoaded = resource.kind === 'script' ? loaded.script : loaded.links[resource.url];
            assert.equal(isLoaded, resource !== tampered, `${resource.url} with ${tampered.url} altered`);
        }

        assert.ok(seen.console.some((line) => line.includes('integrity') && line.includes(tampered.url)),
                  `the browser names the refused ${tampered.url}`);
        await page.close();
    }
});
