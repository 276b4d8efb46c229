// The thin WebGL layer of the particle background: one program of point sprites, one dynamic vertex
// buffer per ring, one draw call per ring and frame. Creating it fails (null, logged) without a
// context or when the program does not link; then nothing is drawn.
import { FLOATS_PER_VERTEX, TRAIL_LENGTH, type ParticleColours, type Swirl } from './swirl'

const VERTEX_SHADER = `
attribute vec2 a_position;
attribute float a_alpha;
uniform vec2 u_resolution;
uniform float u_pointSize;
varying float v_alpha;
void main() {
  vec2 clip = a_position / u_resolution * 2.0 - 1.0;
  gl_Position = vec4(clip.x, -clip.y, 0.0, 1.0);
  gl_PointSize = u_pointSize;
  v_alpha = a_alpha;
}`

// The colour is premultiplied so that faint trail points keep their hue on a light background.
const FRAGMENT_SHADER = `
precision mediump float;
uniform vec3 u_colour;
uniform vec3 u_core;
varying float v_alpha;
void main() {
  vec2 c = gl_PointCoord * 2.0 - 1.0;
  float d = dot(c, c);
  float halo = 1.0 - smoothstep(0.3, 1.0, d);
  float coreWeight = 1.0 - smoothstep(0.0, 0.18, d);
  vec3 colour = mix(u_colour, u_core, coreWeight);
  float a = halo * v_alpha;
  gl_FragColor = vec4(colour * a, a);
}`

export interface SwirlRenderer {
  /** Sets the drawing buffer (device pixels) and the resolution uniform (logical pixels). */
  resize(logicalWidth: number, logicalHeight: number, ratio: number): void
  /** Uploads each ring's vertices and draws them. */
  draw(swirl: Swirl, colours: ParticleColours): void
  dispose(): void
  /**
   * Lets the context go (its drawing buffers, and the engine's software renderer behind them), which
   * otherwise lives until the canvas is collected; the canvas cannot draw in WebGL again after it.
   */
  loseContext(): void
}

function compile(gl: WebGLRenderingContext, type: number, source: string): WebGLShader | null {
  const shader = gl.createShader(type)
  if (!shader) return null
  gl.shaderSource(shader, source)
  gl.compileShader(shader)
  if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
    console.error('[particles] shader did not compile:', gl.getShaderInfoLog(shader))
    gl.deleteShader(shader)
    return null
  }
  return shader
}

export function createSwirlRenderer(canvas: HTMLCanvasElement, swirl: Swirl): SwirlRenderer | null {
  let gl: WebGLRenderingContext | null = null
  try {
    gl = canvas.getContext('webgl', { alpha: true, premultipliedAlpha: false, antialias: false })
  } catch {
    gl = null
  }
  if (!gl) {
    console.warn('[particles] no WebGL context; the background stays empty')
    return null
  }
  const vertex = compile(gl, gl.VERTEX_SHADER, VERTEX_SHADER)
  const fragment = compile(gl, gl.FRAGMENT_SHADER, FRAGMENT_SHADER)
  const program = gl.createProgram()
  if (!vertex || !fragment || !program) {
    if (program) gl.deleteProgram(program)
    return null
  }
  gl.attachShader(program, vertex)
  gl.attachShader(program, fragment)
  gl.linkProgram(program)
  gl.deleteShader(vertex)
  gl.deleteShader(fragment)
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
    console.error('[particles] program did not link:', gl.getProgramInfoLog(program))
    gl.deleteProgram(program)
    return null
  }
  gl.useProgram(program)
  gl.enable(gl.BLEND)
  gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA)

  const position = gl.getAttribLocation(program, 'a_position')
  const alpha = gl.getAttribLocation(program, 'a_alpha')
  const resolution = gl.getUniformLocation(program, 'u_resolution')
  const pointSize = gl.getUniformLocation(program, 'u_pointSize')
  const colour = gl.getUniformLocation(program, 'u_colour')
  const core = gl.getUniformLocation(program, 'u_core')
  const buffers = swirl.rings.map((ring) => {
    const buffer = gl.createBuffer()
    gl.bindBuffer(gl.ARRAY_BUFFER, buffer)
    gl.bufferData(gl.ARRAY_BUFFER, ring.vertices.byteLength, gl.DYNAMIC_DRAW)
    return buffer
  })
  const stride = FLOATS_PER_VERTEX * 4
  let ratio = 1

  return {
    resize(logicalWidth, logicalHeight, nextRatio) {
      ratio = nextRatio
      canvas.width = Math.round(logicalWidth * ratio)
      canvas.height = Math.round(logicalHeight * ratio)
      canvas.style.width = `${logicalWidth}px`
      canvas.style.height = `${logicalHeight}px`
      gl.viewport(0, 0, canvas.width, canvas.height)
      gl.uniform2f(resolution, logicalWidth, logicalHeight)
    },
    draw(current, colours) {
      gl.uniform3f(colour, colours.colour[0] / 255, colours.colour[1] / 255, colours.colour[2] / 255)
      gl.uniform3f(core, colours.core[0] / 255, colours.core[1] / 255, colours.core[2] / 255)
      gl.clearColor(0, 0, 0, 0)
      gl.clear(gl.COLOR_BUFFER_BIT)
      current.rings.forEach((ring, i) => {
        gl.bindBuffer(gl.ARRAY_BUFFER, buffers[i]!)
        gl.bufferSubData(gl.ARRAY_BUFFER, 0, ring.vertices)
        gl.enableVertexAttribArray(position)
        gl.vertexAttribPointer(position, 2, gl.FLOAT, false, stride, 0)
        gl.enableVertexAttribArray(alpha)
        gl.vertexAttribPointer(alpha, 1, gl.FLOAT, false, stride, 8)
        // Sizes are CSS pixels; the point size of the shader counts device pixels.
        gl.uniform1f(pointSize, ring.spec.size * ratio)
        gl.drawArrays(gl.POINTS, 0, ring.particles.length * TRAIL_LENGTH)
      })
    },
    dispose() {
      for (const buffer of buffers) gl.deleteBuffer(buffer)
      gl.deleteProgram(program)
    },
    loseContext() {
      gl.getExtension('WEBGL_lose_context')?.loseContext()
    },
  }
}
