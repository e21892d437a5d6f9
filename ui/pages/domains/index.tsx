// Placeholder until the page lands.
export default function DomainsPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>域名板</div>;
}
