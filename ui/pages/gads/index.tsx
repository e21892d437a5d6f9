// Placeholder until the page lands.
export default function GadsPage(_props: { onSessionLost?: (reason: string) => void }) {
  return <div>G Ads 素材</div>;
}
