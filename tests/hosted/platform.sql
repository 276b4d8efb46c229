-- What the hosted platform provides before any migration runs, stood in by a few lines: the API
-- roles, the auth schema with its users and auth.uid() (the caller's id from the request's token
-- claims, as the REST interface sets them), the secret vault (secrets encrypted at rest, a view that
-- decrypts them, and its create and update functions) and the realtime publication.
create role anon nologin noinherit;
create role authenticated nologin noinherit;
create role service_role nologin noinherit bypassrls;

create schema auth;
grant usage on schema auth to anon, authenticated, service_role;
create table auth.users (id uuid primary key, email text);
create function auth.uid() returns uuid
language sql stable
as $$
  select coalesce(
    nullif(current_setting('request.jwt.claim.sub', true), ''),
    nullif(current_setting('request.jwt.claims', true), '')::jsonb ->> 'sub'
  )::uuid
$$;

create extension pgcrypto;
create schema vault;
revoke all on schema vault from public;
create table vault.secrets (
  id uuid primary key default gen_random_uuid(),
  name text unique,
  description text not null default '',
  secret text not null,
  key_id uuid,
  nonce bytea,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);
-- The platform keeps its key outside the database; the stand-in only needs the text encrypted.
create function vault.crypt_key() returns text language sql immutable as $$ select 'stand-in-vault-key' $$;
create function vault.create_secret(new_secret text, new_name text default null, new_description text default '', new_key_id uuid default null)
returns uuid
language sql
as $$
  insert into vault.secrets (name, description, secret, key_id)
  values (new_name, new_description, encode(public.pgp_sym_encrypt(new_secret, vault.crypt_key()), 'base64'), new_key_id)
  returning id
$$;
create function vault.update_secret(secret_id uuid, new_secret text default null, new_name text default null, new_description text default null, new_key_id uuid default null)
returns void
language sql
as $$
  update vault.secrets
     set secret = coalesce(encode(public.pgp_sym_encrypt(new_secret, vault.crypt_key()), 'base64'), secret),
         name = coalesce(new_name, name),
         description = coalesce(new_description, description),
         key_id = coalesce(new_key_id, key_id),
         updated_at = now()
   where id = secret_id
$$;
create view vault.decrypted_secrets as
  select s.*, public.pgp_sym_decrypt(decode(s.secret, 'base64'), vault.crypt_key()) as decrypted_secret
    from vault.secrets s;

create publication supabase_realtime;
