// A row that renders in full once it comes near the visible part of the page; until then it holds
// its estimated height. Long periods (a month of worklogs) then open and scroll without rendering
// every row at once. Rendered rows stay rendered.
import { useEffect, useRef, useState, type ReactNode } from 'react'

const NEAR_MARGIN = '600px 0px'
const watchers = new Map<Element, () => void>()
let shared: IntersectionObserver | null = null

function observer(): IntersectionObserver | null {
  if (typeof IntersectionObserver === 'undefined') return null
  shared ??= new IntersectionObserver((seen) => {
    for (const item of seen) {
      if (!item.isIntersecting) continue
      const near = watchers.get(item.target)
      if (near) near()
    }
  }, { rootMargin: NEAR_MARGIN })
  return shared
}

export function LazyRow({ eager, estimatePx, children }: { eager: boolean; estimatePx: number; children: () => ReactNode }) {
  const box = useRef<HTMLDivElement>(null)
  const [near, setNear] = useState(() => eager || observer() === null)
  useEffect(() => {
    const element = box.current
    const watch = observer()
    if (near || !element || !watch) return
    watchers.set(element, () => setNear(true))
    watch.observe(element)
    return () => {
      watchers.delete(element)
      watch.unobserve(element)
    }
  }, [near])
  if (near) return <>{children()}</>
  return <div ref={box} data-testid="row-placeholder" style={{ height: estimatePx, marginTop: 6 }} />
}
