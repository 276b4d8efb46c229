// The first indexing of the user's Jira issues, over the particle swirl: "Connecting…", "Fetching…",
// the running count from the refresh's progress channel, and the closing text; then the swirl is blown
// away and the wizard completes. A failed or partial refresh finishes with the last count seen.
import { useEffect, useRef, useState, type MutableRefObject } from 'react'
import { refreshCache } from '../../shared/commands/client'
import { ParticleBackground, type ParticleBackgroundHandle } from '../../shared/particles'
import { doneText, indexedText } from './steps'

export type IndexingPhase = 'connecting' | 'fetching' | 'counting' | 'done'

export const INDEXING_TIMINGS = {
  /** From entering the step to the first text. */
  startMs: 500,
  /** From "Connecting…" to asking for "Fetching…". */
  fetchingMs: 900,
  /** A text's fade out before it is set. */
  textFadeMs: 300,
  /** From the refresh's end to the closing text. */
  closingMs: 500,
  /** How long a refresh that answered without its closing message is waited for. */
  lateDoneMs: 2_100,
} as const

export interface IndexingStepProps {
  palette: string
  /** Set once the refresh ran in this wizard: it never runs twice. */
  refreshStarted: MutableRefObject<boolean>
  onComplete: () => void
}

export function IndexingStep({ palette, refreshStarted, onComplete }: IndexingStepProps) {
  const [phase, setPhase] = useState<IndexingPhase>('connecting')
  const [text, setText] = useState('')
  const [opacity, setOpacity] = useState(0)
  const particles = useRef<ParticleBackgroundHandle>(null)
  const token = useRef(0)
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>())
  const finished = useRef(false)
  const completeRef = useRef(onComplete)
  completeRef.current = onComplete

  useEffect(() => {
    const pending = timers.current
    const later = (ms: number, run: () => void) => {
      const id = setTimeout(() => {
        pending.delete(id)
        run()
      }, ms)
      pending.add(id)
    }

    /** Fades the text out and sets it 300 ms later, unless a newer text was asked for meanwhile. */
    const showText = (next: string, then?: () => void) => {
      const mine = ++token.current
      setOpacity(0)
      later(INDEXING_TIMINGS.textFadeMs, () => {
        if (token.current !== mine) return
        setText(next)
        setOpacity(1)
        then?.()
      })
    }

    const finish = (count: number) => {
      if (finished.current) return
      finished.current = true
      later(INDEXING_TIMINGS.closingMs, () =>
        showText(doneText(count), () => {
          setPhase('done')
          const blown = particles.current?.blowAway() ?? Promise.resolve()
          void blown.then(() => completeRef.current())
        }),
      )
    }

    const runRefreshCacheOnce = () => {
      if (refreshStarted.current) {
        console.warn('[setup] runRefreshCacheOnce called while already in-flight — skipped')
        return
      }
      refreshStarted.current = true
      let last = 0
      let counting = false
      refreshCache((message) => {
        if (message.error) console.warn('Cache refresh error:', message.error)
        last = message.synced
        if (message.synced > 0) {
          if (!counting) {
            counting = true
            token.current += 1
            setPhase('counting')
            setOpacity(1)
          }
          setText(indexedText(message.synced))
        }
        if (message.done) finish(message.synced)
      }, null).then(
        () => later(INDEXING_TIMINGS.lateDoneMs, () => finish(last)),
        (error: unknown) => {
          console.warn('refreshCache failed:', error)
          finish(last)
        },
      )
    }

    later(INDEXING_TIMINGS.startMs, () =>
      showText('Connecting…', () => {
        setPhase('connecting')
        later(INDEXING_TIMINGS.fetchingMs, () =>
          showText('Fetching…', () => {
            setPhase('fetching')
            runRefreshCacheOnce()
          }),
        )
      }),
    )
    return () => {
      for (const id of pending) clearTimeout(id)
      pending.clear()
    }
  }, [refreshStarted])

  return (
    <div data-testid="indexing-step" data-phase={phase} style={{ position: 'absolute', inset: 0 }}>
      <ParticleBackground palette={palette} ref={particles} />
      <div
        data-testid="indexing-status"
        style={{
          position: 'absolute',
          left: '50%',
          bottom: 36,
          transform: 'translateX(-50%)',
          minWidth: 220,
          textAlign: 'center',
          fontStyle: 'italic',
          fontVariantNumeric: 'tabular-nums',
          color: 'var(--kv-text-secondary)',
          pointerEvents: 'none',
          opacity,
          transition: phase === 'counting' ? 'none' : 'opacity 0.3s',
        }}
      >
        {text}
      </div>
    </div>
  )
}
