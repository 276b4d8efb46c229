// What the light animation player needs of the Lottie documents the interface draws for itself, as a
// list of the problems a document has. The player fails quietly: a document it cannot build shows an
// empty box with no error in the console, so the documents are checked before they reach it.

type Node = Record<string, unknown>

/** The shape items the light player draws; a group's last item is its transform. */
const SHAPE_ITEMS = new Set(['gr', 'tr', 'sh', 'rc', 'el', 'sr', 'fl', 'st', 'gf', 'gs', 'tm', 'rd'])

const isNode = (value: unknown): value is Node => typeof value === 'object' && value !== null && !Array.isArray(value)
const isEasing = (key: string, value: unknown) =>
  (key === 'i' || key === 'o') && isNode(value) && 'x' in value && 'y' in value
const isNumbers = (value: unknown) => Array.isArray(value) && value.every((item) => typeof item === 'number')

/**
 * Every object in one place only. The player marks and keys what it has built by the data object
 * (a shape item already built is reused, not built again), so one object in two places breaks the
 * build of the second. Arrays of plain numbers and keyframe easing handles are only read.
 */
function sharedObjects(doc: unknown): string[] {
  const seen = new Map<object, string>()
  const problems: string[] = []
  const walk = (value: unknown, path: string, key: string) => {
    if (typeof value !== 'object' || value === null) return
    if (!isEasing(key, value) && !isNumbers(value)) {
      const first = seen.get(value)
      if (first !== undefined) {
        problems.push(`${path} is the same object as ${first}`)
        return
      }
      seen.set(value, path)
    }
    if (Array.isArray(value)) value.forEach((item, index) => walk(item, `${path}[${index}]`, String(index)))
    else for (const [name, item] of Object.entries(value)) walk(item, `${path}.${name}`, name)
  }
  walk(doc, '$', '')
  return problems
}

/** Values JSON has no word for (the player reads the document as parsed JSON). */
function nonJson(value: unknown, path: string): string[] {
  if (typeof value === 'number') return Number.isFinite(value) ? [] : [`${path} is ${value}`]
  if (value === null || typeof value === 'string' || typeof value === 'boolean') return []
  if (Array.isArray(value)) return value.flatMap((item, index) => nonJson(item, `${path}[${index}]`))
  if (isNode(value)) return Object.entries(value).flatMap(([key, item]) => nonJson(item, `${path}.${key}`))
  return [`${path} is ${typeof value}`]
}

function expressions(value: unknown, path: string): string[] {
  if (Array.isArray(value)) return value.flatMap((item, index) => expressions(item, `${path}[${index}]`))
  if (!isNode(value)) return []
  const own = typeof value.x === 'string' ? [`${path}.x is an expression, which the light player does not run`] : []
  return [...own, ...Object.entries(value).flatMap(([key, item]) => expressions(item, `${path}.${key}`))]
}

/** An animatable property: a still value, or keyframes in time order with easing on all but the last. */
function property(value: unknown, path: string): string[] {
  if (!isNode(value) || (value.a !== 0 && value.a !== 1) || !('k' in value))
    return [`${path} is not an animatable property`]
  if (value.a === 0) return []
  const frames = value.k
  if (!Array.isArray(frames) || frames.length === 0) return [`${path} is animated without keyframes`]
  return frames.flatMap((frame: unknown, index) => {
    const at = `${path}.k[${index}]`
    if (!isNode(frame) || typeof frame.t !== 'number' || !Array.isArray(frame.s)) return [`${at} is not a keyframe`]
    const previous = frames[index - 1] as Node | undefined
    const out: string[] = []
    if (previous && typeof previous.t === 'number' && frame.t < previous.t)
      out.push(`${at} comes before the keyframe before it`)
    if (index < frames.length - 1 && (!isNode(frame.i) || !isNode(frame.o)))
      out.push(`${at} has no easing to the next keyframe`)
    return out
  })
}

function shapes(items: unknown, path: string): string[] {
  if (!Array.isArray(items)) return [`${path} is not a list of shape items`]
  return items.flatMap((item: unknown, index) => {
    const at = `${path}[${index}]`
    if (!isNode(item) || typeof item.ty !== 'string' || !SHAPE_ITEMS.has(item.ty))
      return [`${at} is not a shape item the player draws`]
    if (item.ty !== 'gr') return []
    const inner = Array.isArray(item.it) ? (item.it as unknown[]) : []
    const transforms = inner.filter((entry) => isNode(entry) && entry.ty === 'tr').length
    const last = inner.at(-1)
    const own =
      transforms === 1 && isNode(last) && last.ty === 'tr' ? [] : [`${at} does not end with its one transform`]
    return [...own, ...shapes(item.it, `${at}.it`)]
  })
}

const TRANSFORM = ['o', 'r', 'p', 'a', 's']

function layers(doc: Node): string[] {
  const list = doc.layers
  if (!Array.isArray(list) || list.length === 0) return ['$.layers is empty']
  const indices = new Set<unknown>()
  return list.flatMap((layer: unknown, index) => {
    const at = `$.layers[${index}]`
    if (!isNode(layer)) return [`${at} is not a layer`]
    const out: string[] = []
    if (indices.has(layer.ind)) out.push(`${at}.ind repeats another layer's`)
    indices.add(layer.ind)
    if (layer.ty !== 4) out.push(`${at} is not a shape layer`)
    if (typeof layer.ip !== 'number' || typeof layer.op !== 'number' || layer.ip >= layer.op)
      out.push(`${at} has no frames (ip ${String(layer.ip)}, op ${String(layer.op)})`)
    else if (layer.ip >= (doc.op as number) || layer.op <= (doc.ip as number))
      out.push(`${at} lies outside the animation's frames`)
    if (!isNode(layer.ks)) out.push(`${at}.ks is missing`)
    else out.push(...TRANSFORM.flatMap((key) => property((layer.ks as Node)[key], `${at}.ks.${key}`)))
    out.push(...shapes(layer.shapes, `${at}.shapes`))
    return out
  })
}

/** Every property of the shape items, wherever it is (items carry them under their own keys). */
function itemProperties(value: unknown, path: string): string[] {
  if (Array.isArray(value)) return value.flatMap((item, index) => itemProperties(item, `${path}[${index}]`))
  if (!isNode(value)) return []
  return Object.entries(value).flatMap(([key, item]) => {
    const at = `${path}.${key}`
    if (isNode(item) && 'a' in item && 'k' in item) return property(item, at)
    return itemProperties(item, at)
  })
}

/** The problems that would keep the light player from drawing `doc`; empty when there are none. */
export function lottieDocumentProblems(doc: unknown): string[] {
  if (!isNode(doc)) return ['the document is not an object']
  const problems: string[] = []
  problems.push(...nonJson(doc, '$'))
  for (const key of ['fr', 'w', 'h'] as const) {
    if (typeof doc[key] !== 'number' || !((doc[key] as number) > 0)) problems.push(`$.${key} is not a positive number`)
  }
  if (typeof doc.ip !== 'number' || typeof doc.op !== 'number' || doc.ip >= doc.op)
    problems.push('the animation has no frames')
  problems.push(
    ...layers(doc),
    ...itemProperties(doc.layers, '$.layers'),
    ...expressions(doc, '$'),
    ...sharedObjects(doc),
  )
  return [...new Set(problems)]
}
