// Just enough of PNG to read Chromium's screenshots back (8-bit RGB or RGBA, not interlaced): the
// end-to-end tests count the pixels a canvas lit instead of comparing whole images.
import { inflateSync } from 'node:zlib'

export interface Pixels {
  width: number
  height: number
  /** RGBA, row by row. */
  data: Uint8Array
}

function paeth(a: number, b: number, c: number): number {
  const p = a + b - c
  const pa = Math.abs(p - a)
  const pb = Math.abs(p - b)
  const pc = Math.abs(p - c)
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c
}

export function decodePng(file: Uint8Array): Pixels {
  const view = new DataView(file.buffer, file.byteOffset, file.byteLength)
  let at = 8
  let width = 0
  let height = 0
  let channels = 4
  const idat: Uint8Array[] = []
  while (at < file.length) {
    const length = view.getUint32(at)
    const type = String.fromCharCode(...file.subarray(at + 4, at + 8))
    const body = file.subarray(at + 8, at + 8 + length)
    if (type === 'IHDR') {
      width = view.getUint32(at + 8)
      height = view.getUint32(at + 12)
      const [depth, colour, , , interlace] = body.subarray(8, 13)
      if (depth !== 8 || (colour !== 6 && colour !== 2) || interlace !== 0)
        throw new Error(`unsupported PNG (depth ${depth}, colour ${colour}, interlace ${interlace})`)
      channels = colour === 6 ? 4 : 3
    } else if (type === 'IDAT') {
      idat.push(body)
    }
    at += 12 + length
  }
  const raw = inflateSync(Buffer.concat(idat))
  const stride = width * channels
  const rows = new Uint8Array(height * stride)
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)]!
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1))
    for (let x = 0; x < stride; x += 1) {
      const left = x >= channels ? rows[y * stride + x - channels]! : 0
      const up = y > 0 ? rows[(y - 1) * stride + x]! : 0
      const upLeft = x >= channels && y > 0 ? rows[(y - 1) * stride + x - channels]! : 0
      const value = line[x]!
      const predicted =
        filter === 0
          ? 0
          : filter === 1
            ? left
            : filter === 2
              ? up
              : filter === 3
                ? (left + up) >> 1
                : paeth(left, up, upLeft)
      rows[y * stride + x] = (value + predicted) & 0xff
    }
  }
  const data = new Uint8Array(width * height * 4)
  for (let i = 0; i < width * height; i += 1) {
    data[i * 4] = rows[i * channels]!
    data[i * 4 + 1] = rows[i * channels + 1]!
    data[i * 4 + 2] = rows[i * channels + 2]!
    data[i * 4 + 3] = channels === 4 ? rows[i * channels + 3]! : 255
  }
  return { width, height, data }
}

/** Whether the pixels at byte offsets `i` of `a` and `j` of `b` differ by more than `tolerance` in a colour channel. */
function pixelsDiffer(a: Uint8Array, i: number, b: Uint8Array, j: number, tolerance: number): boolean {
  return (
    Math.abs(a[i]! - b[j]!) > tolerance ||
    Math.abs(a[i + 1]! - b[j + 1]!) > tolerance ||
    Math.abs(a[i + 2]! - b[j + 2]!) > tolerance
  )
}

/** How many pixels differ from the top-left pixel's colour by more than `tolerance` in any channel. */
export function countDiffering(file: Uint8Array, tolerance = 12): number {
  const { data } = decodePng(file)
  let count = 0
  for (let i = 0; i < data.length; i += 4) {
    if (pixelsDiffer(data, i, data, 0, tolerance)) count += 1
  }
  return count
}

/** A stretch of a picture, in pixels. */
export interface Region {
  x: number
  y: number
  width: number
  height: number
}

/**
 * How many pixels of two screenshots of the same size differ by more than `tolerance` in any channel,
 * in the whole picture or within `region` (edges drawn at half pixels may be smoothed a shade apart by
 * different elements).
 */
export function countChanged(before: Uint8Array, after: Uint8Array, region?: Region, tolerance = 12): number {
  const a = decodePng(before)
  const b = decodePng(after)
  if (a.width !== b.width || a.height !== b.height)
    throw new Error(`screenshots of different sizes: ${a.width}x${a.height} and ${b.width}x${b.height}`)
  const left = Math.max(0, Math.floor(region?.x ?? 0))
  const top = Math.max(0, Math.floor(region?.y ?? 0))
  const right = Math.min(a.width, region ? Math.ceil(region.x + region.width) : a.width)
  const bottom = Math.min(a.height, region ? Math.ceil(region.y + region.height) : a.height)
  let count = 0
  for (let y = top; y < bottom; y += 1) {
    for (let x = left; x < right; x += 1) {
      const i = (y * a.width + x) * 4
      if (pixelsDiffer(a.data, i, b.data, i, tolerance)) count += 1
    }
  }
  return count
}
