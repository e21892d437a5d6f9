import { afterEach, describe, expect, test } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@testing-library/react';
import { imageProxyUrl } from '../../api';
import { button, withApp } from '../../test/kit';
import { EMBED_ALLOW, EMBED_NOTE, VideoPreviewModal } from './VideoPreviewModal';

afterEach(() => {
  cleanup();
  document.body.innerHTML = '';
});

const POSTER = 'https://i.ytimg.com/vi/dQw4w9WgXcQ/hqdefault.jpg';

describe('preview dialog', () => {
  test('poster first (largest still, then the unchanged address), embed on request', async () => {
    render(withApp(<VideoPreviewModal open onClose={() => {}} videoId="dQw4w9WgXcQ" title="标题" youtube="https://youtu.be/x" poster={POSTER} />));
    await screen.findByText('video_id: dQw4w9WgXcQ');
    const img = document.querySelector('.ant-modal img')!;
    expect(img.getAttribute('src')).toBe(imageProxyUrl('https://i.ytimg.com/vi/dQw4w9WgXcQ/maxresdefault.jpg'));
    fireEvent.error(img);
    expect(document.querySelector('.ant-modal img')!.getAttribute('src')).toBe(imageProxyUrl(POSTER));
    expect(document.querySelector('iframe')).toBeNull();
    expect(screen.getByText('video_id: dQw4w9WgXcQ')).toBeTruthy();

    fireEvent.click(button('尝试内嵌播放'));
    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('src')).toBe('https://www.youtube-nocookie.com/embed/dQw4w9WgXcQ?autoplay=1&rel=0&modestbranding=1');
    expect(frame.getAttribute('allow')).toBe(EMBED_ALLOW);
    expect(frame.getAttribute('referrerpolicy')).toBe('strict-origin-when-cross-origin');
    expect(frame.hasAttribute('allowfullscreen')).toBe(true);
    expect(screen.getByText(EMBED_NOTE)).toBeTruthy();
  });

  test('without a video id or addresses: no embed, YouTube button disabled, no poster text', async () => {
    render(withApp(<VideoPreviewModal open onClose={() => {}} />));
    await screen.findByText('这条素材没有缩略图');
    expect(screen.getByText('视频预览')).toBeTruthy();
    expect(button('在 YouTube 打开').disabled).toBe(true);
    expect(() => button('尝试内嵌播放')).toThrow();
    fireEvent.click(document.querySelector('.ant-modal [role="button"][aria-label="尝试内嵌播放"]')!);
    expect(document.querySelector('iframe')).toBeNull();
  });
});
