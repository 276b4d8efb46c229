// Drawing of the day timeline onto a 2D context in CSS pixels (the caller scales for the device pixel
// ratio), in nine layers: the bar, hour lines, the entry blocks with their Shift previews, the running
// timer, the add-entry preview, the gap-split preview, the pointer's ghost range, the now line and the
// hour labels.
import { entryId } from '../../shared/query/entries'
import { BLOCK_HEIGHT_PX, BLOCK_TOP_PX, planGapExtension, planOverlapFix, timeToX } from './layout'
import { NARROW_BLOCK_PX } from './interaction'
import { BAR_HEIGHT_PX, type ArrowDirection, type TimelineState } from './state'
import { blendColour, cssColour, type Rgba, type TimelineTokens } from './tokens'

export const FONT_FAMILY = 'Outfit, -apple-system, BlinkMacSystemFont, "SF Pro Text", system-ui, sans-serif'
const BAR_RADIUS = 12
const BLOCK_RADIUS = 3
const HATCH_GAP_PX = 7
const LABEL_TOP_PX = 49
/** Half the width of a two-digit hour label. */
const LABEL_EDGE_PX = 6
const ICON_MIN_SHARE = 0.04
const TOP = BLOCK_TOP_PX
const HEIGHT = BLOCK_HEIGHT_PX
const BOTTOM = TOP + HEIGHT

type Ctx = CanvasRenderingContext2D
interface Corners {
  tl: number
  tr: number
  br: number
  bl: number
}

const ALL = (r: number): Corners => ({ tl: r, tr: r, br: r, bl: r })

/** A rectangle path with its own radius per corner. */
function roundRectPath(ctx: Ctx, x: number, y: number, w: number, h: number, c: Corners): void {
  ctx.beginPath()
  ctx.moveTo(x + c.tl, y)
  ctx.lineTo(x + w - c.tr, y)
  if (c.tr) ctx.arcTo(x + w, y, x + w, y + c.tr, c.tr)
  ctx.lineTo(x + w, y + h - c.br)
  if (c.br) ctx.arcTo(x + w, y + h, x + w - c.br, y + h, c.br)
  ctx.lineTo(x + c.bl, y + h)
  if (c.bl) ctx.arcTo(x, y + h, x, y + h - c.bl, c.bl)
  ctx.lineTo(x, y + c.tl)
  if (c.tl) ctx.arcTo(x, y, x + c.tl, y, c.tl)
  ctx.closePath()
}

/** The outline of a rectangle without one side ("left" or "right"), the rest as roundRectPath. */
function openRectPath(ctx: Ctx, x: number, y: number, w: number, h: number, c: Corners, open: ArrowDirection): void {
  ctx.beginPath()
  if (open === 'right') {
    ctx.moveTo(x + w, y)
    ctx.lineTo(x + c.tl, y)
    if (c.tl) ctx.arcTo(x, y, x, y + c.tl, c.tl)
    ctx.lineTo(x, y + h - c.bl)
    if (c.bl) ctx.arcTo(x, y + h, x + c.bl, y + h, c.bl)
    ctx.lineTo(x + w, y + h)
  } else {
    ctx.moveTo(x, y)
    ctx.lineTo(x + w - c.tr, y)
    if (c.tr) ctx.arcTo(x + w, y, x + w, y + c.tr, c.tr)
    ctx.lineTo(x + w, y + h - c.br)
    if (c.br) ctx.arcTo(x + w, y + h, x + w - c.br, y + h, c.br)
    ctx.lineTo(x, y + h)
  }
}

function chevron(ctx: Ctx, cx: number, cy: number, dir: ArrowDirection, colour: Rgba, alpha: number): void {
  const s = 3.5 * (dir === 'right' ? 1 : -1)
  ctx.beginPath()
  ctx.moveTo(cx - s / 2, cy - 4)
  ctx.lineTo(cx + s / 2, cy)
  ctx.lineTo(cx - s / 2, cy + 4)
  ctx.strokeStyle = cssColour(colour, alpha)
  ctx.lineWidth = 1.5
  ctx.setLineDash([])
  ctx.stroke()
}

function plusSign(ctx: Ctx, cx: number, cy: number, colour: Rgba, alpha: number): void {
  if (alpha <= 0.001) return
  ctx.beginPath()
  ctx.moveTo(cx - 5, cy)
  ctx.lineTo(cx + 5, cy)
  ctx.moveTo(cx, cy - 5)
  ctx.lineTo(cx, cy + 5)
  ctx.strokeStyle = cssColour(colour, alpha)
  ctx.lineWidth = 1.5
  ctx.setLineDash([])
  ctx.stroke()
}

function warningTriangle(ctx: Ctx, cx: number, cy: number, colour: Rgba, alpha: number): void {
  if (alpha <= 0.001) return
  ctx.beginPath()
  ctx.moveTo(cx, cy - 6)
  ctx.lineTo(cx + 6.5, cy + 5)
  ctx.lineTo(cx - 6.5, cy + 5)
  ctx.closePath()
  ctx.moveTo(cx, cy - 2)
  ctx.lineTo(cx, cy + 1.5)
  ctx.moveTo(cx, cy + 3)
  ctx.lineTo(cx, cy + 3.5)
  ctx.strokeStyle = cssColour(colour, alpha)
  ctx.lineWidth = 1.3
  ctx.setLineDash([])
  ctx.stroke()
}

function scissors(ctx: Ctx, cx: number, cy: number, colour: Rgba, alpha: number): void {
  ctx.strokeStyle = cssColour(colour, alpha)
  ctx.lineWidth = 1.2
  ctx.setLineDash([])
  for (const dy of [-3, 3]) {
    ctx.beginPath()
    ctx.arc(cx - 4, cy + dy, 2, 0, Math.PI * 2)
    ctx.stroke()
  }
  ctx.beginPath()
  ctx.moveTo(cx - 2.3, cy - 2)
  ctx.lineTo(cx + 6, cy + 3)
  ctx.moveTo(cx - 2.3, cy + 2)
  ctx.lineTo(cx + 6, cy - 3)
  ctx.stroke()
}

function font(weight: number, size: number): string {
  return `${weight} ${size}px ${FONT_FAMILY}`
}

/** The Shift extension preview of cluster i, when its arrow is hovered or still fading. */
function extensionPreview(s: TimelineState, i: number): { dir: ArrowDirection; fromX: number; toX: number } | null {
  const tween = s.arrowHoverTween.value
  if (tween <= 0.001) return null
  const dir = s.hoveredArrowClusterIdx === i ? s.hoveredArrowDir : s.lastArrowClusterIdx === i ? s.lastArrowDir : null
  if (!dir) return null
  const plan = planGapExtension(s, i, dir)
  if (!plan) return null
  const edge = timeToX(s, dir === 'left' ? s.snappedStarts[i]! : s.snappedEnds[i]!)
  const target = timeToX(s, dir === 'left' ? plan.newStartMs : plan.newEndMs)
  return { dir, fromX: edge, toX: edge + (target - edge) * tween }
}

function drawRange(
  ctx: Ctx,
  s: TimelineState,
  t: TimelineTokens,
  range: { startMs: number; endMs: number; isDrag: boolean },
  alpha: number,
  held: boolean,
): void {
  if (alpha <= 0.001) return
  const x0 = timeToX(s, range.startMs)
  const x1 = timeToX(s, range.endMs)
  if (range.startMs === range.endMs) {
    ctx.fillStyle = cssColour(t.secondaryPlainColor, alpha)
    ctx.fillRect(x0 - 1, TOP, 2, HEIGHT)
    return
  }
  const overlap = held ? s.overlapTransition.value : 0
  roundRectPath(ctx, x0, TOP, x1 - x0, HEIGHT, ALL(BLOCK_RADIUS))
  ctx.fillStyle = cssColour(blendColour(t.secondarySoftBg, t.warningSoftBg, overlap), alpha)
  ctx.fill()
  ctx.strokeStyle = cssColour(t.secondaryOutlinedBorder, alpha)
  ctx.lineWidth = 1.5
  ctx.setLineDash(range.isDrag ? [] : [4, 3])
  ctx.stroke()
  ctx.setLineDash([])
  if (!range.isDrag && x1 - x0 > s.cssWidth * ICON_MIN_SHARE) {
    const cx = (x0 + x1) / 2
    const cy = TOP + HEIGHT / 2
    plusSign(ctx, cx, cy, t.secondarySoftColor, alpha * (1 - overlap))
    if (held) warningTriangle(ctx, cx, cy, t.warningSoftColor, alpha * overlap)
  }
}

function drawClusters(ctx: Ctx, s: TimelineState, t: TimelineTokens): void {
  const order = s.clusters.map((_, i) => i)
  const holdsSelected = (i: number) =>
    s.selectedEntryId !== null && s.clusters[i]!.members.some((m) => entryId(m) === s.selectedEntryId)
  order.sort((a, b) => Number(holdsSelected(a)) - Number(holdsSelected(b)))
  for (const i of order) {
    const cluster = s.clusters[i]!
    const x0 = timeToX(s, s.snappedStarts[i]!)
    const x1 = timeToX(s, s.snappedEnds[i]!)
    const w = x1 - x0
    if (w === 0) continue
    const corners: Corners = {
      tl: s.leftRounded[i] ? BLOCK_RADIUS : 0,
      bl: s.leftRounded[i] ? BLOCK_RADIUS : 0,
      tr: s.rightRounded[i] ? BLOCK_RADIUS : 0,
      br: s.rightRounded[i] ? BLOCK_RADIUS : 0,
    }
    const S = holdsSelected(i) ? s.selectedHighlight.value : 0
    const extension = cluster.members.length === 1 ? extensionPreview(s, i) : null
    const grown = extension && {
      x: Math.min(extension.fromX, extension.toX),
      w: Math.abs(extension.toX - extension.fromX),
      corners:
        extension.dir === 'left'
          ? { tl: BLOCK_RADIUS, bl: BLOCK_RADIUS, tr: 0, br: 0 }
          : { tl: 0, bl: 0, tr: BLOCK_RADIUS, br: BLOCK_RADIUS },
    }
    // 1. The grown part of a previewed extension.
    if (grown && grown.w > 0) {
      roundRectPath(ctx, grown.x, TOP, grown.w, HEIGHT, grown.corners)
      ctx.fillStyle = cssColour(t.primarySoftBg)
      ctx.fill()
    }
    // 2. The block.
    roundRectPath(ctx, x0, TOP, w, HEIGHT, corners)
    ctx.fillStyle = cssColour(t.primarySoftBg)
    ctx.fill()
    // 3. The selection glow.
    if (S > 0.001) {
      roundRectPath(ctx, x0 - 1, TOP - 1, w + 2, HEIGHT + 2, ALL(BLOCK_RADIUS + 1))
      ctx.strokeStyle = cssColour(t.primarySoftBg, S)
      ctx.lineWidth = 2
      ctx.setLineDash([])
      ctx.stroke()
    }
    // 4. The border; a block joined to its right neighbour leaves the junction to the neighbour's edge.
    ctx.strokeStyle = cssColour(blendColour(t.primaryOutlinedBorder, t.primarySolidBg, S))
    ctx.lineWidth = 1 + 0.5 * S
    ctx.setLineDash([])
    if (!s.rightBordered[i] && S <= 0.001) openRectPath(ctx, x0, TOP, w, HEIGHT, corners, 'right')
    else roundRectPath(ctx, x0, TOP, w, HEIGHT, corners)
    ctx.stroke()
    // 5. The grown part's dashed outline, open towards the block, over the block's inner corner.
    if (grown && grown.w > 0 && extension) {
      const edge = extension.fromX
      ctx.fillStyle = cssColour(t.primarySoftBg)
      ctx.fillRect(edge - (extension.dir === 'left' ? 0 : BLOCK_RADIUS), TOP + 0.5, BLOCK_RADIUS, HEIGHT - 1)
      openRectPath(ctx, grown.x, TOP, grown.w, HEIGHT, grown.corners, extension.dir === 'left' ? 'right' : 'left')
      ctx.strokeStyle = cssColour(t.primaryOutlinedBorder)
      ctx.lineWidth = 1
      ctx.setLineDash([4, 3])
      ctx.stroke()
      ctx.setLineDash([])
    }
    const hovered = s.hoveredCluster === cluster
    // 6. The member count of an overlap.
    if (cluster.members.length > 1) {
      const alpha = hovered ? 1 - s.overlapHoverTween.value : 1
      if (alpha > 0.001) {
        ctx.font = font(700, 11)
        ctx.textAlign = 'center'
        ctx.textBaseline = 'middle'
        ctx.fillStyle = cssColour(t.primarySoftColor, alpha)
        ctx.fillText(String(cluster.members.length), x0 + w / 2, TOP + HEIGHT / 2)
      }
    }
    // 7. With Shift over an overlap: where the fix would cut.
    if (hovered && cluster.members.length > 1 && s.overlapHoverTween.value > 0.001) {
      const alpha = s.overlapHoverTween.value
      const plan = planOverlapFix(cluster) ?? []
      plan.forEach((change, k) => {
        const a = timeToX(s, change.newStartMs)
        const b = timeToX(s, change.newEndMs)
        if (k > 0) {
          ctx.beginPath()
          ctx.moveTo(Math.round(a) + 0.5, TOP + 2)
          ctx.lineTo(Math.round(a) + 0.5, BOTTOM - 2)
          ctx.strokeStyle = cssColour(t.primaryOutlinedBorder, alpha)
          ctx.lineWidth = 1
          ctx.setLineDash([3, 3])
          ctx.stroke()
          ctx.setLineDash([])
        }
        if (b - a >= 20) scissors(ctx, (a + b) / 2, TOP + HEIGHT / 2, t.primarySoftColor, alpha)
      })
    }
    // 8. Extension chevrons of a single block.
    if (cluster.members.length === 1) {
      const arrowHere =
        s.hoveredArrowClusterIdx === i || (s.lastArrowClusterIdx === i && s.arrowHoverTween.value > 0.001)
      const shown = s.shiftHeld ? hovered || s.hoveredArrowClusterIdx === i : arrowHere
      if (shown) {
        const gap = s.shiftGapHoverActive ? s.shiftGapHoverFi : null
        const canLeft = planGapExtension(s, i, 'left') !== null && !(gap && gap.end === s.snappedStarts[i])
        const canRight = planGapExtension(s, i, 'right') !== null && !(gap && gap.start === s.snappedEnds[i])
        const alphaOf = (dir: ArrowDirection) =>
          (s.hoveredArrowClusterIdx === i && s.hoveredArrowDir === dir) || (!s.shiftHeld && s.lastArrowDir === dir)
            ? 0.45 + 0.55 * s.arrowHoverTween.value
            : 0.55
        if (w < NARROW_BLOCK_PX && canLeft && canRight) {
          chevron(ctx, x0 + w / 2, TOP + HEIGHT / 4, 'right', t.primarySoftColor, alphaOf('right'))
          chevron(ctx, x0 + w / 2, TOP + (HEIGHT * 3) / 4, 'left', t.primarySoftColor, alphaOf('left'))
        } else {
          if (canLeft) chevron(ctx, x0 + 11, TOP + HEIGHT / 2, 'left', t.primarySoftColor, alphaOf('left'))
          if (canRight) chevron(ctx, x1 - 11, TOP + HEIGHT / 2, 'right', t.primarySoftColor, alphaOf('right'))
        }
      }
    }
  }
}

function drawTimer(ctx: Ctx, s: TimelineState, t: TimelineTokens): void {
  if (!s.timerRunning || s.timerStart === null) return
  const x0 = timeToX(s, s.timerStart)
  const x1 = timeToX(s, s.timerEnd ?? s.layoutNowMs)
  const w = x1 - x0
  if (w <= 0) return
  roundRectPath(ctx, x0, TOP, w, HEIGHT, ALL(BLOCK_RADIUS))
  ctx.fillStyle = cssColour(t.primarySoftBg)
  ctx.fill()
  ctx.save()
  ctx.clip()
  ctx.beginPath()
  for (let x = x0 - HEIGHT; x < x1; x += HATCH_GAP_PX) {
    ctx.moveTo(x, BOTTOM)
    ctx.lineTo(x + HEIGHT, TOP)
  }
  ctx.strokeStyle = cssColour(t.primaryOutlinedBorder)
  ctx.lineWidth = 1.5
  ctx.setLineDash([])
  ctx.stroke()
  ctx.restore()
  roundRectPath(ctx, x0, TOP, w, HEIGHT, ALL(BLOCK_RADIUS))
  ctx.lineWidth = 1
  ctx.stroke()
}

function drawPreview(ctx: Ctx, s: TimelineState, t: TimelineTokens): void {
  const alpha = s.insertingOpacity.value
  const w = s.insertingWidthPx.value
  if (s.insertingStartMs === null || alpha <= 0.001 || w <= 0) return
  const x = s.insertingLeftPx.value
  const ot = s.overlapTransition.value
  roundRectPath(ctx, x, TOP, w, HEIGHT, ALL(BLOCK_RADIUS))
  ctx.fillStyle = cssColour(blendColour(t.secondarySoftBg, t.warningSoftBg, ot), alpha)
  ctx.fill()
  ctx.strokeStyle = cssColour(blendColour(t.secondaryOutlinedBorder, t.warningOutlinedBorder, ot), alpha)
  ctx.lineWidth = 1.5
  ctx.setLineDash([4, 3])
  ctx.stroke()
  ctx.setLineDash([])
  if (w > s.cssWidth * ICON_MIN_SHARE) {
    plusSign(ctx, x + w / 2, TOP + HEIGHT / 2, t.secondarySoftColor, alpha * (1 - ot))
    warningTriangle(ctx, x + w / 2, TOP + HEIGHT / 2, t.warningSoftColor, alpha * ot)
  }
}

function drawGapSplit(ctx: Ctx, s: TimelineState, t: TimelineTokens): void {
  const alpha = s.shiftGapHoverTween.value
  const fi = s.shiftGapHoverFi
  if (alpha <= 0.001 || !fi) return
  const a = timeToX(s, fi.start)
  const b = timeToX(s, fi.end)
  const px = Math.min(b, Math.max(a, s.latestPointer?.x ?? (a + b) / 2))
  // Cover the neighbours' facing corners, so each half reads as a growth of its block.
  ctx.fillStyle = cssColour(t.primarySoftBg, alpha)
  ctx.fillRect(a - BLOCK_RADIUS, TOP + 0.5, BLOCK_RADIUS, HEIGHT - 1)
  ctx.fillRect(b, TOP + 0.5, BLOCK_RADIUS, HEIGHT - 1)
  const halves: [number, number, Corners, ArrowDirection][] = [
    [a, px, { tl: 0, bl: 0, tr: BLOCK_RADIUS, br: BLOCK_RADIUS }, 'left'],
    [px, b, { tl: BLOCK_RADIUS, bl: BLOCK_RADIUS, tr: 0, br: 0 }, 'right'],
  ]
  for (const [from, to, corners, open] of halves) {
    if (to - from <= 0) continue
    roundRectPath(ctx, from, TOP, to - from, HEIGHT, corners)
    ctx.fillStyle = cssColour(t.primarySoftBg, alpha)
    ctx.fill()
    openRectPath(ctx, from, TOP, to - from, HEIGHT, corners, open)
    ctx.strokeStyle = cssColour(t.primaryOutlinedBorder, alpha)
    ctx.lineWidth = 1
    ctx.setLineDash([4, 3])
    ctx.stroke()
    ctx.setLineDash([])
  }
  const leftIdx = s.snappedEnds.indexOf(fi.start)
  const rightIdx = s.snappedStarts.indexOf(fi.end)
  if (leftIdx >= 0 && a - timeToX(s, s.snappedStarts[leftIdx]!) >= 22)
    chevron(ctx, a + 11, TOP + HEIGHT / 2, 'right', t.primarySoftColor, alpha * 0.75)
  if (rightIdx >= 0 && timeToX(s, s.snappedEnds[rightIdx]!) - b >= 22)
    chevron(ctx, b - 11, TOP + HEIGHT / 2, 'left', t.primarySoftColor, alpha * 0.75)
}

function drawGhost(ctx: Ctx, s: TimelineState, t: TimelineTokens): void {
  const it = s.interaction
  if (it.mode === 'hover' || it.mode === 'drag') {
    drawRange(
      ctx,
      s,
      t,
      { startMs: it.startMs, endMs: it.endMs, isDrag: it.mode === 'drag' },
      s.ghostOpacity.value,
      false,
    )
  } else if (s.heldGhost) {
    drawRange(ctx, s, t, s.heldGhost, 1, true)
  } else if (s.ghostFadeOut) {
    drawRange(ctx, s, t, s.ghostFadeOut, s.ghostFadeOut.opacity.value, false)
  }
}

/** Draws the whole timeline for the state as it stands, at the wall-clock moment `nowMs`. */
export function drawTimeline(ctx: Ctx, s: TimelineState, tokens: TimelineTokens, nowMs: number): void {
  const width = s.cssWidth
  ctx.clearRect(0, 0, width, s.cssHeight)
  ctx.globalAlpha = 1
  // 1. The bar, which also clips everything up to the now line.
  roundRectPath(ctx, 0, 0, width, BAR_HEIGHT_PX, ALL(BAR_RADIUS))
  ctx.fillStyle = cssColour(tokens.bgBarBase, tokens.bgBarAlpha)
  ctx.fill()
  ctx.save()
  ctx.clip()
  // 2. Hour lines.
  ctx.globalAlpha = s.contentOpacity.value
  ctx.fillStyle = cssColour(tokens.divider)
  for (const tick of s.hourTicks) ctx.fillRect(Math.round(timeToX(s, tick)), 0, 1, BAR_HEIGHT_PX)
  // 3.-7. Blocks, timer, preview, gap split and ghost.
  drawClusters(ctx, s, tokens)
  drawTimer(ctx, s, tokens)
  drawPreview(ctx, s, tokens)
  drawGapSplit(ctx, s, tokens)
  ctx.globalAlpha = 1
  drawGhost(ctx, s, tokens)
  ctx.restore()
  // 8. The now line.
  if (s.isToday) {
    const x = timeToX(s, nowMs)
    ctx.fillStyle = cssColour(tokens.secondaryPlainColor)
    ctx.fillRect(x - 0.75, -1, 1.5, BAR_HEIGHT_PX + 2)
  }
  // 9. Hour labels.
  ctx.globalAlpha = s.contentOpacity.value
  ctx.font = font(400, 9)
  ctx.textAlign = 'center'
  ctx.textBaseline = 'top'
  ctx.fillStyle = cssColour(tokens.textTertiary)
  // Centred on its tick, but kept whole at the two ends of the bar.
  for (const tick of s.hourTicks) {
    const x = Math.min(width - LABEL_EDGE_PX, Math.max(LABEL_EDGE_PX, timeToX(s, tick)))
    ctx.fillText(String(new Date(tick).getHours()), x, LABEL_TOP_PX)
  }
  ctx.globalAlpha = 1
}
