# The import id is the worksheet's id: its CID, /worksheet/<uuid>.
terraform import quorvane_worksheet.web /worksheet/9b1d2c3e-4f5a-4b6c-8d7e-0f1a2b3c4d5e
