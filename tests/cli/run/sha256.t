# SHA-256 of the FIPS 180-4 sample messages through the embedded module
# prints the published digests.
args: build --target linux -o p p.zr
run: ./p
status: 0
=== file p.zr
use io;
use sha256;
nul show([]u8 msg) {
    [sha256.DIGEST_SIZE]u8 d;
    sha256.sha256(msg, out d);
    [sha256.HEX_SIZE]u8 text;
    sha256.hex(d, wr text);
    io.println(slice(&text[0], sha256.HEX_SIZE));
}
i32 main() {
    show("abc");
    show("");
    show("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    ret 0;
}
=== stdout
ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855
248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1
