// A 2D context that draws nothing and records what it was asked: every call, and for each fill and
// stroke the path with the style in force, so a test can check what a drawing would show.

export interface PathSegment {
  from: [number, number]
  to: [number, number]
}

export interface PaintOp {
  kind: 'fill' | 'stroke'
  style: string
  lineWidth: number
  lineDash: number[]
  globalAlpha: number
  segments: PathSegment[]
}

export interface RecordingContext {
  ctx: CanvasRenderingContext2D
  calls: { name: string; args: unknown[] }[]
  paints: PaintOp[]
  texts: { text: string; x: number; y: number; fillStyle: string; font: string }[]
}

export function createRecordingContext(): RecordingContext {
  const calls: RecordingContext['calls'] = []
  const paints: PaintOp[] = []
  const texts: RecordingContext['texts'] = []
  let segments: PathSegment[] = []
  let current: [number, number] = [0, 0]
  let start: [number, number] = [0, 0]
  let lineDash: number[] = []
  const props: Record<string, unknown> = {
    fillStyle: '#000',
    strokeStyle: '#000',
    lineWidth: 1,
    globalAlpha: 1,
    font: '10px sans-serif',
    textAlign: 'start',
    textBaseline: 'alphabetic',
  }
  const paint = (kind: PaintOp['kind']) =>
    paints.push({
      kind,
      style: String(kind === 'fill' ? props.fillStyle : props.strokeStyle),
      lineWidth: Number(props.lineWidth),
      lineDash: [...lineDash],
      globalAlpha: Number(props.globalAlpha),
      segments: [...segments],
    })
  const methods: Record<string, (...args: number[]) => unknown> = {
    beginPath: () => {
      segments = []
    },
    moveTo: (x, y) => {
      current = [x!, y!]
      start = current
    },
    lineTo: (x, y) => {
      segments.push({ from: current, to: [x!, y!] })
      current = [x!, y!]
    },
    arcTo: (_x1, _y1, x2, y2) => {
      segments.push({ from: current, to: [x2!, y2!] })
      current = [x2!, y2!]
    },
    arc: () => undefined,
    closePath: () => {
      segments.push({ from: current, to: start })
      current = start
    },
    fill: () => paint('fill'),
    stroke: () => paint('stroke'),
    setLineDash: (...args) => {
      lineDash = [...(args[0] as unknown as number[])]
    },
    fillRect: (x, y, w, h) => {
      paints.push({
        kind: 'fill',
        style: String(props.fillStyle),
        lineWidth: 0,
        lineDash: [],
        globalAlpha: Number(props.globalAlpha),
        segments: [{ from: [x!, y!], to: [x! + w!, y! + h!] }],
      })
    },
    fillText: (...args) => {
      texts.push({
        text: String(args[0]),
        x: args[1]!,
        y: args[2]!,
        fillStyle: String(props.fillStyle),
        font: String(props.font),
      })
    },
  }
  const ctx = new Proxy({} as CanvasRenderingContext2D, {
    get(_target, name: string) {
      if (name in props) return props[name]
      return (...args: number[]) => {
        calls.push({ name, args })
        return methods[name]?.(...args)
      }
    },
    set(_target, name: string, value) {
      props[name] = value
      calls.push({ name: `set ${name}`, args: [value] })
      return true
    },
  })
  return { ctx, calls, paints, texts }
}
