// What an animation container drew, read from the page: the player draws into an svg, and a frame
// is drawn when some path with an outline of its own sits in groups that are neither hidden nor
// fully transparent. A player that failed to build its layers leaves hidden groups with empty paths.
import type { Page } from 'playwright-core'

export interface Drawing {
  /** Distinct drawn frames seen while watching (what the visible paths and their groups said). */
  frames: number
  /** The most paths visible at once. */
  paths: number
}

/** Watches the animation under `selector` for `ms` milliseconds, frame by frame. */
export function watchDrawing(page: Page, selector: string, ms: number): Promise<Drawing> {
  return page.evaluate(
    ([selector, ms]) =>
      new Promise<Drawing>((resolve) => {
        const seen = new Set<string>()
        let paths = 0
        const visible = (path: SVGPathElement, svg: SVGSVGElement) => {
          if (!path.getAttribute('d')?.trim()) return false
          const box = path.getBBox()
          if (box.width === 0 && box.height === 0) return false
          for (let node: Element | null = path; node && node !== svg; node = node.parentElement) {
            if (getComputedStyle(node).display === 'none' || node.getAttribute('opacity') === '0') return false
          }
          return true
        }
        const look = () => {
          const svg = document.querySelector(selector as string)?.querySelector('svg')
          if (!svg) return
          const drawn = [...svg.querySelectorAll('path')].filter((path) => visible(path, svg))
          paths = Math.max(paths, drawn.length)
          if (drawn.length === 0) return
          seen.add(
            drawn
              .map((path) => {
                const chain: string[] = []
                for (let node: Element | null = path; node && node !== svg; node = node.parentElement) {
                  chain.push(`${node.getAttribute('transform') ?? ''}|${node.getAttribute('opacity') ?? ''}`)
                }
                return `${path.getAttribute('d')}@${chain.join('/')}`
              })
              .join('\n'),
          )
        }
        const end = performance.now() + (ms as number)
        const step = () => {
          look()
          if (performance.now() < end) requestAnimationFrame(step)
          else resolve({ frames: seen.size, paths })
        }
        requestAnimationFrame(step)
      }),
    [selector, ms] as const,
  )
}
