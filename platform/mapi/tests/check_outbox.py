"""Reads one outbox message as a mail program would and prints what it holds.

Usage: check_outbox.py MESSAGE ATTACHMENT
Prints the To, Cc, Bcc and Subject headers (decoded), the body text, and for each
attachment its name, its type and whether its bytes equal those of ATTACHMENT.
"""
import email
import email.policy
import sys

with open(sys.argv[1], "rb") as f:
    message = email.message_from_binary_file(f, policy=email.policy.default)
with open(sys.argv[2], "rb") as f:
    expected = f.read()

for name in ("To", "Cc", "Bcc", "Subject"):
    print(f"{name}: {message.get(name, '')}")
body = message.get_body(preferencelist=("plain",))
print("Body: " + (body.get_content().strip() if body else ""))
for part in message.iter_attachments():
    data = part.get_payload(decode=True)
    print(f"Attachment: {part.get_filename()} {part.get_content_type()} {'whole' if data == expected else 'differs'}")
print("Defects: " + str(sum(len(p.defects) for p in message.walk())))
