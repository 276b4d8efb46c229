// The re-index ring of the rail: how many issues are indexed, whether a re-index runs or failed.
import { Tooltip, UnstyledButton } from '@mantine/core'
import { IconCloud, IconCloudDownload, IconCloudOff } from '@tabler/icons-react'

export interface SyncRingProps {
  count: number | null
  isSyncing: boolean
  error: string | null
  onTrigger: () => void
  noConnection?: boolean
}

/** The count under the cloud: as is to 999, "1.2k" to 9,999, "12k" above. */
export function formatIndexedCount(count: number): string {
  if (count < 1000) return String(count)
  if (count < 10_000) return `${(Math.floor(count / 100) / 10).toFixed(1)}k`
  return `${Math.floor(count / 1000)}k`
}

const SIZE = 40
const STROKE = 3
const RADIUS = (SIZE - STROKE) / 2
const CIRCUMFERENCE = 2 * Math.PI * RADIUS
/** The arc covers 300° with its 60° gap at the top. */
const ARC = CIRCUMFERENCE * (300 / 360)
const SWEEP_STYLE_ID = 'kv-sync-ring-sweep'

function ensureSweepKeyframes(): void {
  if (typeof document === 'undefined' || document.getElementById(SWEEP_STYLE_ID)) return
  const style = document.createElement('style')
  style.id = SWEEP_STYLE_ID
  // One pass along the arc per 1,600 ms, the last 8 % of each a pause.
  const segment = ARC * 0.35
  style.textContent = `@keyframes kv-sync-sweep { 0% { stroke-dashoffset: 0 } 92%, 100% { stroke-dashoffset: ${-(ARC - segment)} } }`
  document.head.appendChild(style)
}

type RingState = 'noConnection' | 'error' | 'syncing' | 'loading' | 'indexed' | 'empty'

export function ringState({ count, isSyncing, error, noConnection }: SyncRingProps): RingState {
  if (noConnection) return 'noConnection'
  if (error) return 'error'
  if (isSyncing) return 'syncing'
  if (count === null) return 'loading'
  return count > 0 ? 'indexed' : 'empty'
}

export function ringTooltip(props: SyncRingProps): string {
  switch (ringState(props)) {
    case 'noConnection':
      return 'No Jira connection'
    case 'error':
      return 'Sync error — click to retry'
    case 'syncing':
      return 'Indexing Jira issues…'
    case 'loading':
      return 'Loading…'
    case 'indexed':
      return `${props.count} issues indexed — click to re-index`
    case 'empty':
      return 'Not indexed — click to start'
  }
}

export function SyncRing(props: SyncRingProps) {
  const state = ringState(props)
  if (state === 'syncing') ensureSweepKeyframes()
  const rotate = `rotate(${90 + 30} ${SIZE / 2} ${SIZE / 2})`
  const track = (
    <circle
      cx={SIZE / 2}
      cy={SIZE / 2}
      r={RADIUS}
      fill="none"
      stroke="rgba(255, 255, 255, 0.22)"
      strokeWidth={STROKE}
      strokeDasharray={`${ARC} ${CIRCUMFERENCE}`}
      strokeLinecap="round"
      transform={rotate}
    />
  )
  let ring = null
  let middle = null
  if (state === 'error') {
    ring = (
      <circle
        cx={SIZE / 2}
        cy={SIZE / 2}
        r={RADIUS}
        fill="none"
        stroke="#f0643c"
        strokeWidth={STROKE}
        strokeDasharray={`${ARC} ${CIRCUMFERENCE}`}
        strokeLinecap="round"
        transform={rotate}
      />
    )
    middle = <span style={{ color: '#f0643c', fontWeight: 700, fontSize: 15 }}>!</span>
  } else if (state === 'syncing') {
    const segment = ARC * 0.35
    ring = (
      <circle
        cx={SIZE / 2}
        cy={SIZE / 2}
        r={RADIUS}
        fill="none"
        stroke="var(--kv-primary-400)"
        strokeWidth={STROKE}
        strokeDasharray={`${segment} ${CIRCUMFERENCE}`}
        strokeLinecap="round"
        transform={rotate}
        style={{ animation: 'kv-sync-sweep 1600ms ease-in-out infinite' }}
      />
    )
    middle = <IconCloudDownload size={16} />
  } else if (state === 'indexed') {
    ring = (
      <circle
        cx={SIZE / 2}
        cy={SIZE / 2}
        r={RADIUS}
        fill="none"
        stroke="var(--kv-primary-400)"
        strokeWidth={STROKE}
        strokeDasharray={`${ARC} ${CIRCUMFERENCE}`}
        strokeLinecap="round"
        transform={rotate}
      />
    )
    middle = (
      <span style={{ display: 'flex', flexDirection: 'column', alignItems: 'center', lineHeight: 1 }}>
        <IconCloud size={13} />
        <span style={{ fontSize: 9, fontWeight: 600, marginTop: 1 }} data-testid="sync-count">
          {formatIndexedCount(props.count ?? 0)}
        </span>
      </span>
    )
  } else if (state === 'empty') {
    middle = <IconCloud size={16} style={{ opacity: 0.5 }} />
  } else if (state === 'noConnection') {
    middle = <IconCloudOff size={16} style={{ opacity: 0.45 }} />
  }
  const clickable = state !== 'noConnection'
  return (
    <Tooltip label={ringTooltip(props)} position="right">
      <UnstyledButton
        aria-label={ringTooltip(props)}
        data-testid="sync-ring"
        data-state={state}
        onClick={clickable ? props.onTrigger : undefined}
        style={{
          position: 'relative',
          width: SIZE,
          height: SIZE,
          display: 'grid',
          placeItems: 'center',
          color: 'rgba(255, 255, 255, 0.8)',
          cursor: clickable ? 'pointer' : 'default',
        }}
      >
        <svg width={SIZE} height={SIZE} style={{ position: 'absolute', inset: 0 }} aria-hidden>
          {state !== 'noConnection' && track}
          {ring}
        </svg>
        <span style={{ position: 'relative', display: 'grid', placeItems: 'center' }}>{middle}</span>
      </UnstyledButton>
    </Tooltip>
  )
}
