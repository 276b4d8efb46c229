/**
 * The pages' content security policy: scripts only from the pages' own origin, no plugins, frames or
 * base rewrites; connections, images and styles stay open for the hosted service, error reporting,
 * Jira avatars and the framework's inline styles. The build writes it into the pages, the shell and
 * the end-to-end server send it as a header.
 */
export const CONTENT_SECURITY_POLICY = "script-src 'self'; object-src 'none'; base-uri 'none'; frame-src 'none'"
