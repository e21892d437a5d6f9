// A tag for one word of a fixed vocabulary (a state, a source, a kind): shown
// in one piece, never broken inside the word the way long server texts are.
// The inner box bounds the width an odd overlong value asks of a box sized by
// its content; the tag clips it (page style, class tag-word).
import type { ReactNode } from 'react';
import { Tag, type TagProps } from 'antd';

export function WordTag(props: { color?: TagProps['color']; children?: ReactNode }) {
  return (
    <Tag className="tag-word" color={props.color}>
      <span>{props.children}</span>
    </Tag>
  );
}
