// The views (and the settings sections), all kept mounted: the one shown takes the pointer, the one leaving stays visible for the
// animation, and the others are moved far out of view and hidden. Moving to a later view slides both
// pages up (14 px, with a fade), to an earlier one down; with reduced motion only the fade remains.
// A hidden pane is still laid out, so its animations would go on ticking (the calendar's pulsing
// dots, the timeline's arrow) and wake the web process every frame for nothing: a pane at rest
// carries data-resting, under which every animation holds still until the pane is shown again.
import {
  Suspense,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type MutableRefObject,
  type ReactNode,
} from 'react'
import { VIEW_ORDER, type ViewId } from './views'

export const TRANSITION_MS = 240
/** When both pages return to rest after a change. */
export const TRANSITION_SETTLE_MS = 260
const EASING = 'cubic-bezier(0.25,1,0.5,1)'
const KEYFRAMES_ID = 'kv-page-transition-keyframes'

const KEYFRAMES = `
@keyframes kv-page-in-up { from { opacity: 0; transform: translateY(14px) } to { opacity: 1; transform: none } }
@keyframes kv-page-out-up { from { opacity: 1; transform: none } to { opacity: 0; transform: translateY(-14px) } }
@keyframes kv-page-in-down { from { opacity: 0; transform: translateY(-14px) } to { opacity: 1; transform: none } }
@keyframes kv-page-out-down { from { opacity: 1; transform: none } to { opacity: 0; transform: translateY(14px) } }
@keyframes kv-edit-in-right { from { opacity: 0; transform: translateX(14px) } to { opacity: 1; transform: none } }
@keyframes kv-edit-out-left { from { opacity: 1; transform: none } to { opacity: 0; transform: translateX(-14px) } }
@keyframes kv-edit-in-left { from { opacity: 0; transform: translateX(-14px) } to { opacity: 1; transform: none } }
@keyframes kv-edit-out-right { from { opacity: 1; transform: none } to { opacity: 0; transform: translateX(14px) } }
@keyframes kv-fade-in { from { opacity: 0 } to { opacity: 1 } }
@keyframes kv-fade-out { from { opacity: 1 } to { opacity: 0 } }
[data-resting] *, [data-resting] *::before, [data-resting] *::after { animation-play-state: paused !important }
`

/** Adds the transition keyframes to the document head, once per page. */
export function injectTransitionKeyframes(): void {
  if (typeof document === 'undefined' || document.getElementById(KEYFRAMES_ID)) return
  const style = document.createElement('style')
  style.id = KEYFRAMES_ID
  style.textContent = KEYFRAMES
  document.head.appendChild(style)
}

function reducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches
  } catch {
    return false
  }
}

const animation = (name: string) =>
  `${reducedMotion() && !name.startsWith('kv-fade') ? (name.includes('-in-') ? 'kv-fade-in' : 'kv-fade-out') : name} ${TRANSITION_MS}ms ${EASING} both`

const hidden: CSSProperties = { visibility: 'hidden', transform: 'translateX(-20000px)', pointerEvents: 'none' }

interface Change<Id extends string> {
  from: Id
  /** The new page is later in the order. */
  forward: boolean
}

/** The page being left while a change settles, and the direction of the change. */
function useChange<Id extends string>(current: Id, forwardOf: (from: Id, to: Id) => boolean): Change<Id> | null {
  const [change, setChange] = useState<Change<Id> | null>(null)
  const previous = useRef(current)
  const forwardRef = useRef(forwardOf)
  forwardRef.current = forwardOf
  useLayoutEffect(() => {
    if (previous.current === current) return
    setChange({ from: previous.current, forward: forwardRef.current(previous.current, current) })
    previous.current = current
  }, [current])
  useEffect(() => {
    if (!change) return
    const timer = setTimeout(() => setChange(null), TRANSITION_SETTLE_MS)
    return () => clearTimeout(timer)
  }, [change])
  return change
}

export interface PageTransitionProps {
  view: ViewId
  pages: Record<ViewId, ReactNode>
  /** Each page's scroll container, registered under its view id. */
  scrollRefs?: MutableRefObject<Partial<Record<ViewId, HTMLDivElement | null>>>
}

export function PageTransition({ view, pages, scrollRefs }: PageTransitionProps) {
  return (
    <VerticalTransition
      current={view}
      order={VIEW_ORDER}
      pages={pages}
      paneAttributes={(id) => ({ 'data-view': id })}
      paneRef={
        scrollRefs
          ? (id, element) => {
              scrollRefs.current[id] = element
            }
          : undefined
      }
    />
  )
}

export interface VerticalTransitionProps<Id extends string> {
  current: Id
  /** The pages in the order that decides the direction of a change. */
  order: readonly Id[]
  pages: Record<Id, ReactNode>
  /** Attributes that name each pane (e.g. its data-view). */
  paneAttributes: (id: Id) => Record<string, string>
  paneRef?: (id: Id, element: HTMLDivElement | null) => void
  /** Added to each pane's own style (padding and the like). */
  paneStyle?: CSSProperties
}

/**
 * Stacked pages, all mounted: the current one in place, the one being left visible under it until the
 * change settles, the others moved out of view. The entering pane carries data-direction: "down" when
 * it lies later in the order (both panes move up), else "up".
 */
export function VerticalTransition<Id extends string>({
  current,
  order,
  pages,
  paneAttributes,
  paneRef,
  paneStyle,
}: VerticalTransitionProps<Id>) {
  useLayoutEffect(injectTransitionKeyframes, [])
  const change = useChange(current, (from, to) => order.indexOf(to) > order.indexOf(from))
  return (
    <div style={{ position: 'relative', flex: 1, minHeight: 0, overflow: 'hidden' }}>
      {order.map((id) => {
        let style: CSSProperties
        if (id === current) {
          style = change ? { animation: animation(change.forward ? 'kv-page-in-up' : 'kv-page-in-down') } : {}
        } else if (change && id === change.from) {
          style = {
            pointerEvents: 'none',
            animation: animation(change.forward ? 'kv-page-out-up' : 'kv-page-out-down'),
          }
        } else {
          style = hidden
        }
        const direction = id === current && change ? (change.forward ? 'down' : 'up') : undefined
        return (
          <div
            key={id}
            {...paneAttributes(id)}
            data-active={id === current ? 'true' : 'false'}
            data-direction={direction}
            data-resting={style === hidden ? 'true' : undefined}
            aria-hidden={id === current ? undefined : true}
            ref={paneRef ? (element) => paneRef(id, element) : undefined}
            style={{ position: 'absolute', inset: 0, overflowY: 'auto', overflowX: 'hidden', ...paneStyle, ...style }}
          >
            {/* A page whose code is still loading shows nothing until it is there. */}
            <Suspense fallback={null}>{pages[id]}</Suspense>
          </div>
        )
      })}
    </div>
  )
}

export type EditView = 'view' | 'edit'
const EDIT_RANK: Record<EditView, number> = { view: 0, edit: 1 }

/**
 * Two views, "view" and "edit": to "edit" the new one comes in from the right and the old one leaves
 * to the left, back the other way; the leaving one lies beneath the entering one until it settles.
 * Both stay mounted.
 */
export function ViewEditTransition({
  activeView,
  views,
}: {
  activeView: EditView
  views: Record<EditView, ReactNode>
}) {
  return <SlideTransition activeView={activeView} views={views} rank={EDIT_RANK} />
}

/**
 * The same horizontal slide over any set of views: towards the left when the new view's rank is at
 * least the old one's, else towards the right. Every view stays mounted (hidden ones keep their state).
 */
export function SlideTransition<Id extends string>({
  activeView,
  views,
  rank,
}: {
  activeView: Id
  views: Record<Id, ReactNode>
  rank: Record<Id, number>
}) {
  useLayoutEffect(injectTransitionKeyframes, [])
  const change = useChange(activeView, (from, to) => rank[to] >= rank[from])
  return (
    <div style={{ position: 'relative' }}>
      {(Object.keys(views) as Id[]).map((id) => {
        if (id === activeView) {
          const style: CSSProperties = change
            ? {
                position: 'relative',
                zIndex: 1,
                animation: animation(change.forward ? 'kv-edit-in-right' : 'kv-edit-in-left'),
              }
            : {}
          return (
            <div key={id} data-edit-view={id} style={style}>
              {views[id]}
            </div>
          )
        }
        if (change && id === change.from) {
          return (
            <div
              key={id}
              data-edit-view={id}
              aria-hidden
              style={{
                position: 'absolute',
                inset: 0,
                pointerEvents: 'none',
                animation: animation(change.forward ? 'kv-edit-out-left' : 'kv-edit-out-right'),
              }}
            >
              {views[id]}
            </div>
          )
        }
        return (
          <div key={id} data-edit-view={id} aria-hidden style={{ display: 'none' }}>
            {views[id]}
          </div>
        )
      })}
    </div>
  )
}
