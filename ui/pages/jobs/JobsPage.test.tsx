import { button, renderPage } from '../../test/kit';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiAnswer } from '../../api';

const apiRequest = vi.fn<(method: string, path: string, body?: unknown) => Promise<ApiAnswer>>();
vi.mock('../../api', () => ({
  apiRequest: (m: string, p: string, b?: unknown) => apiRequest(m, p, b),
  toError: (e: unknown) => (e instanceof Error ? e : new Error(String(e))),
}));

const { default: JobsPage } = await import('./index');
const { fmtDateTime } = await import('../common/dates');


type Route = (method: string, path: string, body?: unknown) => Promise<ApiAnswer> | ApiAnswer;

function serve(routes: Record<string, Route>) {
  apiRequest.mockImplementation(async (method, path, body) => {
    const route = routes[`${method} ${path}`];
    if (!route) return { ok: false, code: 'E_NOT_FOUND' };
    return route(method, path, body);
  });
}

const calls = (method: string, path: string) =>
  apiRequest.mock.calls.filter(([m, p]) => m === method && p === path).length;

const flush = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

const progress = (phase: string, pct?: number) => JSON.stringify({ phase, current: 1, total: 4, pct });

const base: Record<string, Route> = {
  'GET /api/sync/runs?limit=20': () => ({
    ok: true,
    data: [
      { id: 2, source: 'gads', status: 'running', started_at: 1_700_000_000_000, new_rows: 0, total_rows: 10 },
      { id: 1, source: 'adheart', status: 'ok', started_at: 1_699_000_000_000, ended_at: 1_699_000_090_000, new_rows: 5, total_rows: 99 },
    ],
  }),
  'GET /api/jobs': () => ({
    ok: true,
    data: [
      { id: 'job-a', kind: 'deep', engine: 'gac2_single', state: 'running', created_at: 1_700_000_000_000 },
      { id: 'job-b', kind: 'rpc', engine: 'gac2_batch', state: 'queued', created_at: 1_700_000_000_000 },
    ],
  }),
  'GET /api/reports': () => ({ ok: true, data: [] }),
};

function followButton(jobId: string) {
  const row = screen.getByText(jobId).closest('tr')!;
  return button('看进度', row);
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval'] });
  apiRequest.mockReset();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('JobsPage timers', () => {
  it('polls a followed job every 2 s and stops both timers on unmount', async () => {
    serve({ ...base, 'GET /api/jobs/job-a': () => ({ ok: true, job: { state: 'running', progress_json: progress('fetch', 25) }, events: [] }) });
    const view = renderPage(<JobsPage />);
    await flush();
    expect(screen.getByText('左侧点「看进度」')).toBeTruthy();
    // 90 s between start and end of the adheart run
    expect(screen.getByText('2 分')).toBeTruthy();
    expect(screen.getByText('进行中')).toBeTruthy();
    const bar = screen.getByText(/自动跑/).closest('.ant-alert')!;
    expect(bar.textContent).toBe(
      `adheart 上次：${fmtDateTime(1_699_000_000_000)}　|　gads 上次：${fmtDateTime(1_700_000_000_000)}` +
        '　| 自动跑：管理员 PowerShell 执行 .\\install-daily-task.ps1 -At 06:00 注册计划任务',
    );

    fireEvent.click(followButton('job-a'));
    await flush();
    expect(calls('GET', '/api/jobs/job-a')).toBe(1);
    expect(screen.getByText('fetch · 1/4 · 25%')).toBeTruthy();

    await flush(2000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(2);
    await flush(4000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(4);
    await flush(9000);
    const runsBefore = calls('GET', '/api/sync/runs?limit=20');
    expect(runsBefore).toBe(2); // at open and after 15 s

    view.unmount();
    await flush(60_000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(8);
    expect(calls('GET', '/api/sync/runs?limit=20')).toBe(runsBefore);
  });

  it('drops an answer that arrives after another job was followed', async () => {
    let answerA!: (a: ApiAnswer) => void;
    serve({
      ...base,
      'GET /api/jobs/job-a': () => new Promise<ApiAnswer>((resolve) => (answerA = resolve)),
      'GET /api/jobs/job-b': () => ({ ok: true, job: { state: 'queued', progress_json: progress('wait-b', 0) }, events: [] }),
    });
    renderPage(<JobsPage />);
    await flush();

    fireEvent.click(followButton('job-a'));
    await flush();
    fireEvent.click(followButton('job-b'));
    await flush();
    expect(screen.getByText('wait-b · 1/4 · 0%')).toBeTruthy();

    answerA({ ok: true, job: { state: 'failed', progress_json: progress('late-a', 90) }, events: [] });
    await flush();
    expect(screen.queryByText(/late-a/)).toBeNull();
    expect(screen.getByText('wait-b · 1/4 · 0%')).toBeTruthy();
    // the stale "failed" must not trigger a reload either
    expect(calls('GET', '/api/jobs')).toBe(1);
  });

  it('a tick while the last progress request is still out asks nothing more', async () => {
    const answers: ((a: ApiAnswer) => void)[] = [];
    serve({ ...base, 'GET /api/jobs/job-a': () => new Promise<ApiAnswer>((resolve) => answers.push(resolve)) });
    renderPage(<JobsPage />);
    await flush();

    fireEvent.click(followButton('job-a'));
    await flush(6000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(1);

    answers[0]({ ok: true, job: { state: 'running', progress_json: progress('first', 10) }, events: [] });
    await flush();
    expect(screen.getByText('first · 1/4 · 10%')).toBeTruthy();
    await flush(2000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(2);
  });

  it('keeps polling a finished job and reloads jobs and reports each time', async () => {
    serve({
      ...base,
      'GET /api/jobs/job-a': () => ({
        ok: true,
        job: { state: 'succeeded', progress_json: progress('done', 100) },
        events: [{ type: 'done', payload: JSON.stringify({ line: 'all good' }) }],
      }),
    });
    renderPage(<JobsPage />);
    await flush();
    fireEvent.click(followButton('job-a'));
    await flush();
    expect(screen.getByText('[done] all good')).toBeTruthy();
    // each tick's reload renders before the next tick
    await flush(2000);
    await flush(2000);
    expect(calls('GET', '/api/jobs/job-a')).toBe(3);
    expect(calls('GET', '/api/jobs')).toBe(4);
    expect(calls('GET', '/api/reports')).toBe(4);
  });
});

describe('JobsPage queue', () => {
  // The queue form is a div, not a <form> (see divForm), and still submits on Enter.
  it.each([
    ['入队', () => fireEvent.click(button('入队'))],
    ['Enter in the domain field', (field: HTMLElement) => fireEvent.keyDown(field, { key: 'Enter' })],
  ])('queues the job with %s and follows it, from a form without a <form> element', async (_, send) => {
    serve({
      ...base,
      'POST /api/jobs': () => ({ ok: true, jobId: 'job-c' }),
      'GET /api/jobs/job-c': () => ({ ok: true, job: { state: 'queued', progress_json: progress('wait-c', 0) }, events: [] }),
    });
    renderPage(<JobsPage />);
    await flush();
    expect(document.querySelectorAll('form')).toHaveLength(0);
    const domain = screen.getByPlaceholderText('例如 example.com');
    fireEvent.change(domain, { target: { value: ' shop.example.com ' } });
    send(domain);
    await flush();
    await flush();
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/jobs', { kind: 'deep', engine: 'gac2_single', params: { domain: 'shop.example.com' } });
    expect(screen.getByText('任务已入队 job-c')).toBeTruthy();
    expect(screen.getByText('wait-c · 1/4 · 0%')).toBeTruthy();
  });
});

describe('SyncPanel refresh', () => {
  it('a slower older answer does not overwrite the newer one', async () => {
    const answers: ((a: ApiAnswer) => void)[] = [];
    serve({
      ...base,
      'GET /api/sync/runs?limit=20': () => new Promise<ApiAnswer>((resolve) => answers.push(resolve)),
    });
    renderPage(<JobsPage />);
    await flush();
    fireEvent.click(button('刷新'));
    await flush();
    expect(answers).toHaveLength(2);
    const run = (id: number, error: string) => ({ ok: true, data: [{ id, source: 'gads', status: 'failed', started_at: 1_700_000_000_000, error }] });
    await act(async () => answers[1](run(2, 'newer answer')));
    expect(screen.getAllByText('newer answer').length).toBeGreaterThan(0);
    await act(async () => answers[0](run(1, 'older answer')));
    expect(screen.queryAllByText('older answer')).toHaveLength(0);
    expect(screen.getAllByText('newer answer').length).toBeGreaterThan(0);
  });
});

describe('SyncPanel starts', () => {
  it('"只入库" sends skipCollect with both sources and reloads the runs 3 s later', async () => {
    serve({ ...base, 'POST /api/sync/run': () => ({ ok: true, pid: 4242 }) });
    renderPage(<JobsPage />);
    await flush();
    const before = calls('GET', '/api/sync/runs?limit=20');
    fireEvent.click(button('只入库（补导昨天的报告）'));
    await flush();
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/sync/run', { sources: 'adheart,gads', skipCollect: true });
    expect(screen.getByText('已启动（pid 4242），日志在 logs/daily-*.log')).toBeTruthy();
    await flush(2900);
    expect(calls('GET', '/api/sync/runs?limit=20')).toBe(before);
    await flush(200);
    expect(calls('GET', '/api/sync/runs?limit=20')).toBe(before + 1);
  });

  it.each([
    ['the server code', () => ({ ok: false, code: 'E_NOT_ADMIN' }), 'E_NOT_ADMIN'],
    ['no code', () => ({ ok: false }), '启动失败（需要管理员）'],
    ['a failure', () => Promise.reject(new Error('Failed to fetch')), 'Failed to fetch'],
  ])('a refused start shows %s', async (_, answer, text) => {
    serve({ ...base, 'POST /api/sync/run': answer as Route });
    renderPage(<JobsPage />);
    await flush();
    fireEvent.click(button('只跑 gads'));
    await flush();
    expect(apiRequest).toHaveBeenCalledWith('POST', '/api/sync/run', { sources: 'gads', skipCollect: false });
    expect(screen.getByText(text)).toBeTruthy();
  });
});
