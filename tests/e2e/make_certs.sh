#!/usr/bin/env bash
# Makes a throwaway certificate authority and a server certificate for the service's host name,
# for the loopback mock: make_certs.sh DIR HOST. Writes DIR/ca.pem, DIR/server.pem and
# DIR/server.key. The certificate also names 127.0.0.1, for what the mock serves a player by
# address. Elliptic-curve keys keep this fast enough to run before every test.
set -euo pipefail
dir=$1
host=$2
mkdir -p "$dir"
cd "$dir"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -subj "/CN=hvdl e2e throwaway CA" -keyout ca.key -out ca.pem \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -subj "/CN=$host" -keyout server.key -out server.csr 2>/dev/null
printf 'subjectAltName=DNS:%s,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$host" > server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
  -extfile server.ext -out server.pem 2>/dev/null
rm -f server.csr server.ext ca.srl
