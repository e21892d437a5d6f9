// Placeholder until the page lands.
export default function SettingsPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>系统设置</div>;
}
