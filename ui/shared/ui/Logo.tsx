import type { CSSProperties } from 'react'

const PRIMARY = 'var(--kv-primary-500, #0b6bcb)'
const WORDMARK_RATIO = 2.774178180085755

/** The glyphs of the wordmark, left to right, each with the clip rectangle that reveals it. */
const GLYPHS = [
  { suffix: 'k', x: 17, width: 136, delay: 0, duration: 360, d: 'M40 28 V186 M128 82 L46 142 M78 118 L140 186' },
  {
    suffix: 'o',
    x: 92,
    width: 129,
    delay: 340,
    duration: 340,
    d: 'M158 96 C132 96 114 116 114 141 C114 166 132 186 158 186 C184 186 202 166 202 141 C202 116 184 96 158 96 Z',
  },
  {
    suffix: 'l',
    x: 195,
    width: 97,
    delay: 660,
    duration: 260,
    d: 'M236 22 C242 70 238 124 240 160 C241 178 252 188 276 184',
  },
  { suffix: 'v', x: 263, width: 121, delay: 900, duration: 320, d: 'M276 96 L322 184 L370 96' },
  {
    suffix: 'e',
    x: 359,
    width: 99,
    delay: 1200,
    duration: 270,
    d: 'M374 140 H444 C444 114 428 96 408 96 C386 96 372 116 372 140 C372 166 388 186 410 186 C426 186 438 178 446 166',
  },
  { suffix: 'x', x: 426, width: 129, delay: 1460, duration: 340, d: 'M444 96 L538 186 M538 96 L444 186' },
  { suffix: 'dot', x: 542, width: 23, delay: 1780, duration: 120, d: 'M553 170 a12 12 0 1 0 0.1 0 Z' },
] as const

const REVEAL_KEYFRAMES = '@keyframes kolvex-logo-reveal { from { transform: scaleX(0) } to { transform: scaleX(1) } }'

function prefersReducedMotion(): boolean {
  try {
    return window.matchMedia('(prefers-reduced-motion: reduce)').matches
  } catch {
    return false
  }
}

export interface KolvexLogoFullProps {
  height?: number
  style?: CSSProperties
  /** Reveals the glyphs one after another (not when the user prefers reduced motion). */
  animated?: boolean
}

/** The product's wordmark in the theme's primary colour. */
export function KolvexLogoFull({ height = 32, style, animated = false }: KolvexLogoFullProps) {
  const animate = animated && !prefersReducedMotion()
  return (
    <svg
      viewBox="0 0 582.3 209.9"
      height={height}
      width={Math.round(height * WORDMARK_RATIO)}
      style={style}
      role="img"
      aria-label="Kolvex"
      data-testid="kolvex-logo"
    >
      {animate && (
        <defs>
          <style>{REVEAL_KEYFRAMES}</style>
          {GLYPHS.map((glyph) => (
            <clipPath key={glyph.suffix} id={`logo-clip-${glyph.suffix}`}>
              <rect
                id={`logo-clip-${glyph.suffix}-rect`}
                x={glyph.x}
                y={0}
                width={glyph.width}
                height={210}
                style={{
                  transformBox: 'fill-box',
                  transformOrigin: 'left',
                  transform: 'scaleX(0)',
                  animation: `kolvex-logo-reveal ${glyph.duration}ms cubic-bezier(0.4, 0, 0.2, 1) ${glyph.delay}ms forwards`,
                }}
              />
            </clipPath>
          ))}
        </defs>
      )}
      {GLYPHS.map((glyph) => (
        <path
          key={glyph.suffix}
          d={glyph.d}
          fill={glyph.suffix === 'dot' ? PRIMARY : 'none'}
          stroke={PRIMARY}
          strokeWidth={22}
          strokeLinecap="round"
          strokeLinejoin="round"
          clipPath={animate ? `url(#logo-clip-${glyph.suffix})` : undefined}
        />
      ))}
    </svg>
  )
}

/** The mark: the wordmark's first letter and its dot. */
export function LogoMark({ size }: { size: number }) {
  return (
    <svg viewBox="0 0 163.6 209.9" width={size} height={size} aria-hidden="true" data-testid="logo-mark">
      <path
        d="M34 28 V186 M122 82 L40 142 M72 118 L128 178"
        fill="none"
        stroke={PRIMARY}
        strokeWidth={24}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
      <circle cx={146} cy={178} r={14} fill={PRIMARY} />
    </svg>
  )
}
