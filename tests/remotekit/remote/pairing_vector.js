// Computes the pairing known-answer vector of pairing_crypto_test.cpp with Node's own crypto
// (independent of the code under test). Run: node pairing_vector.js
const crypto = require('crypto');
const pkcs8 = (raw) => crypto.createPrivateKey({key: Buffer.concat([Buffer.from('302e020100300506032b656e04220420','hex'), raw]), format: 'der', type: 'pkcs8'});
const rawPub = (priv) => crypto.createPublicKey(priv).export({format: 'der', type: 'spki'}).subarray(-32);
const alice = pkcs8(Buffer.from('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a','hex'));
const bob = pkcs8(Buffer.from('5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb','hex'));
const phoneNonce = Buffer.from(Array.from({length:32},(_,i)=>i+1)).toString('base64');
const macNonce = Buffer.from(Array.from({length:32},(_,i)=>0xa0+i)).toString('base64');
const phoneID = 'E621E1F8-C36C-495A-93FC-0C247A3E6E5F', macID = '5A2B7C1D-9E8F-4A3B-8C7D-6E5F4A3B2C1D';
const ctx = (label) => [label, phoneID, macID, phoneNonce, macNonce].join('|');
const shared = crypto.diffieHellman({privateKey: alice, publicKey: crypto.createPublicKey(bob)});
const shared2 = crypto.diffieHellman({privateKey: bob, publicKey: crypto.createPublicKey(alice)});
const token = Buffer.from(crypto.hkdfSync('sha256', shared, Buffer.from(phoneNonce + macNonce, 'utf8'), Buffer.from(ctx('ondrel-remote-token-v01'), 'utf8'), 32)).toString('base64');
const proof = (side) => crypto.createHmac('sha256', Buffer.from(token, 'utf8')).update(ctx('ondrel.proof.v1.' + side)).digest('base64');
console.log(JSON.stringify({node: process.version, phoneID, macID, phoneNonce, macNonce,
  alicePub: rawPub(alice).toString('base64'), bobPub: rawPub(bob).toString('base64'),
  shared: shared.toString('hex'), sharedEq: shared.equals(shared2), token, phoneProof: proof('phone'), macProof: proof('mac')}, null, 1));
