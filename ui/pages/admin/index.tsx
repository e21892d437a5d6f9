// Placeholder until the page lands.
export default function AdminPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>管理</div>;
}
