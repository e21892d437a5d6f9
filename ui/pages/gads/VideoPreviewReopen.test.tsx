// Reopening the preview: the first render after opening must already be the
// poster view. The widget kit's dialog mounts its content in later renders,
// which would hide a first render with the embed; a plain stand-in renders
// its content in the same commit, as the dialog does once its portal exists.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';

vi.mock('antd', async (importOriginal) => ({
  ...(await importOriginal<typeof import('antd')>()),
  Modal: (p: { open?: boolean; children?: ReactNode }) => (p.open ? <div data-dialog="">{p.children}</div> : null),
}));

const { VideoPreviewModal } = await import('./VideoPreviewModal');

afterEach(cleanup);

const POSTER = 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg';

describe('preview dialog reopened', () => {
  test.each([
    { what: 'for the same video', next: 'dQw4w9WgXcQ' },
    { what: 'for another video', next: 'abcdefghijk' },
  ])('$what starts in the poster view, never mounting the embed', ({ next }) => {
    const dialog = (open: boolean, videoId: string) => (
      <VideoPreviewModal open={open} onClose={() => {}} videoId={videoId} youtube="https://youtu.be/x" poster={POSTER} />
    );
    const { rerender } = render(dialog(true, 'dQw4w9WgXcQ'));
    fireEvent.click(screen.getAllByText('尝试内嵌播放').find((e) => e.closest('button'))!);
    expect(document.querySelector('iframe')).not.toBeNull();
    rerender(dialog(false, ''));
    // An embed made on the way back, even for one render, starts an autoplaying video.
    const make = vi.spyOn(document, 'createElement');
    rerender(dialog(true, next));
    expect(make.mock.calls.filter(([tag]) => String(tag).toLowerCase() === 'iframe')).toEqual([]);
    make.mockRestore();
    expect(document.querySelector('[data-dialog] img')).not.toBeNull();
    expect(screen.getByText(`video_id: ${next}`)).toBeTruthy();
  });
});
