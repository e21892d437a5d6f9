// Translucent play layer over a picture. (Body arrives with the UI shell.)
export function PlayOverlay(props: { onClick: () => void; label?: string }) {
  return <div title={props.label ?? '播放'} onClick={props.onClick} />;
}
